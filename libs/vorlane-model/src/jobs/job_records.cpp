/*
 * Turns job snapshots and events into JSON and reads snapshots back from stored records. One table
 * serves the snapshot's codec and read_flattened, and is checked at compile time against the
 * published key list. Events have a table of their own and are built from a snapshot by
 * JobEvent::from.
 */
#include <algorithm>

#include "vorlane_model/jobs/job_event.hpp"
#include "vorlane_model/jobs/job_snapshot.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model {

namespace {

using jobs::JobEvent;
using jobs::JobSnapshot;

constexpr auto kJobSnapshot = json::record_fields(
    "JobSnapshot", json::field("api_version", &JobSnapshot::api_version),
    json::field("job_id", &JobSnapshot::job_id), json::field("kind", &JobSnapshot::kind),
    json::field("sequence", &JobSnapshot::sequence), json::field("stage", &JobSnapshot::stage),
    json::field("completed", &JobSnapshot::completed),
    json::field("total", &JobSnapshot::total).optional(), json::field("unit", &JobSnapshot::unit),
    json::field("dictionary_id", &JobSnapshot::dictionary_id),
    json::field("dictionary_version", &JobSnapshot::dictionary_version),
    json::field("cancel_requested", &JobSnapshot::cancel_requested),
    json::field("diagnostics", &JobSnapshot::diagnostics),
    json::field("diagnostic_count", &JobSnapshot::diagnostic_count),
    json::field("error", &JobSnapshot::error).optional());

// Names and order must both match, so adding, renaming or moving a table field without changing
// kJobSnapshotKeys stops the build.
static_assert(std::ranges::equal(kJobSnapshot.keys(), jobs::kJobSnapshotKeys),
              "the published snapshot keys are the table's");

constexpr auto kJobEvent = json::record_fields(
    "JobEvent", json::field("api_version", &JobEvent::api_version),
    json::field("job_id", &JobEvent::job_id), json::field("sequence", &JobEvent::sequence),
    json::field("stage", &JobEvent::stage), json::field("completed", &JobEvent::completed),
    json::field("total", &JobEvent::total), json::field("unit", &JobEvent::unit),
    json::field("diagnostic", &JobEvent::diagnostic), json::field("error", &JobEvent::error));

}  // namespace

// Puts the snapshot's members beside the record's own, overwriting any key the record already
// holds. The record must be an object or null, because nlohmann throws on a string key for other
// types.
void jobs::write_flattened(const JobSnapshot& snapshot, json::Value& record) {
  json::Value entries = json::to_value(snapshot);
  for (auto& [key, value] : entries.get_ref<json::Value::object_t&>()) {
    // entries is a local copy, so moving values out of it leaves the snapshot untouched.
    record[key] = std::move(value);
  }
}

json::JsonResult<jobs::JobSnapshot> jobs::read_flattened(const json::Node& record) {
  // The snapshot's fields are found by key among the record's own, so nothing but an object will
  // do.
  if (!record.value().is_object()) {
    return std::unexpected(json::invalid_type(record.value(), "a stored job record map"));
  }
  // The record's entries were buffered beside the record's own keys.
  return kJobSnapshot.read(record.as_buffered());
}

// Members not assigned here, api_version among them, keep JobEvent's defaults.
jobs::JobEvent jobs::JobEvent::from(const JobSnapshot& snapshot) {
  JobEvent event;
  event.job_id = snapshot.job_id;
  event.sequence = snapshot.sequence;
  event.stage = snapshot.stage;
  event.completed = snapshot.completed;
  event.total = snapshot.total;
  event.unit = snapshot.unit;
  // An event carries one diagnostic, the last in the snapshot's list. An empty list leaves the
  // default, and the test keeps back() from being called on it.
  if (!snapshot.diagnostics.empty()) event.diagnostic = snapshot.diagnostics.back();
  event.error = snapshot.error;
  return event;
}

namespace json {

void Codec<JobSnapshot>::write(JsonWriter& out, const JobSnapshot& value) {
  kJobSnapshot.write(out, value);
}

void Codec<JobEvent>::write(JsonWriter& out, const JobEvent& value) {
  kJobEvent.write(out, value);
}

}  // namespace json
}  // namespace vorlane_model
