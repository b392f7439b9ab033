#include "vorlane_model/error/try.hpp"
#include "vorlane_model/jobs/job_event.hpp"
#include "vorlane_model/jobs/job_snapshot.hpp"

namespace vorlane_model {

void jobs::write_flattened(const JobSnapshot& snapshot, json::Value& record) {
  json::Value entries = json::to_value(snapshot);
  for (auto& [key, value] : entries.get_ref<json::Value::object_t&>()) {
    record[key] = std::move(value);
  }
}

json::JsonResult<jobs::JobSnapshot> jobs::read_flattened(const json::Node& record) {
  if (!record.value().is_object()) {
    return std::unexpected(json::invalid_type(record.value(), "a stored job record map"));
  }
  // The record's entries were buffered beside the record's own keys.
  const json::Node held = record.as_buffered();
  VORLANE_ASSIGN_OR_RETURN(auto fields,
                           json::StructReader::open(held, "JobSnapshot", kJobSnapshotKeys));
  JobSnapshot value;
  VORLANE_TRY(fields.required("api_version", value.api_version));
  VORLANE_TRY(fields.required("job_id", value.job_id));
  VORLANE_TRY(fields.required("kind", value.kind));
  VORLANE_TRY(fields.required("sequence", value.sequence));
  VORLANE_TRY(fields.required("stage", value.stage));
  VORLANE_TRY(fields.required("completed", value.completed));
  VORLANE_TRY(fields.optional("total", value.total));
  VORLANE_TRY(fields.required("unit", value.unit));
  VORLANE_TRY(fields.required("dictionary_id", value.dictionary_id));
  VORLANE_TRY(fields.required("dictionary_version", value.dictionary_version));
  VORLANE_TRY(fields.required("cancel_requested", value.cancel_requested));
  VORLANE_TRY(fields.required("diagnostics", value.diagnostics));
  VORLANE_TRY(fields.required("diagnostic_count", value.diagnostic_count));
  VORLANE_TRY(fields.optional("error", value.error));
  return value;
}

jobs::JobEvent jobs::JobEvent::from(const JobSnapshot& snapshot) {
  JobEvent event;
  event.job_id = snapshot.job_id;
  event.sequence = snapshot.sequence;
  event.stage = snapshot.stage;
  event.completed = snapshot.completed;
  event.total = snapshot.total;
  event.unit = snapshot.unit;
  if (!snapshot.diagnostics.empty()) event.diagnostic = snapshot.diagnostics.back();
  event.error = snapshot.error;
  return event;
}

namespace json {

void Codec<jobs::JobSnapshot>::write(JsonWriter& out, const jobs::JobSnapshot& value) {
  ObjectWriter(out)
      .field("api_version", value.api_version)
      .field("job_id", value.job_id)
      .field("kind", value.kind)
      .field("sequence", value.sequence)
      .field("stage", value.stage)
      .field("completed", value.completed)
      .field("total", value.total)
      .field("unit", value.unit)
      .field("dictionary_id", value.dictionary_id)
      .field("dictionary_version", value.dictionary_version)
      .field("cancel_requested", value.cancel_requested)
      .field("diagnostics", value.diagnostics)
      .field("diagnostic_count", value.diagnostic_count)
      .field("error", value.error);
}

void Codec<jobs::JobEvent>::write(JsonWriter& out, const jobs::JobEvent& value) {
  ObjectWriter(out)
      .field("api_version", value.api_version)
      .field("job_id", value.job_id)
      .field("sequence", value.sequence)
      .field("stage", value.stage)
      .field("completed", value.completed)
      .field("total", value.total)
      .field("unit", value.unit)
      .field("diagnostic", value.diagnostic)
      .field("error", value.error);
}

}  // namespace json
}  // namespace vorlane_model
