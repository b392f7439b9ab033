/*
 * Turns a StoredJob into a JSON object and back. The snapshot's fields lie flattened beside the
 * job's own keys in one object, so both directions must agree on the same names. The readers work
 * with JSON errors, and decode_job and encode_job turn these into AppError at the edge.
 */
#include "vorlane_host/jobs/stored_job.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_module_contracts/worker/stored_source.hpp"

namespace vorlane_host::jobs {

namespace json = vorlane_model::json;
namespace contracts = vorlane_module_contracts::import;
using vorlane_model::error::AppError;
using vorlane_model::error::Result;

namespace {

// The job's own keys; everything else belongs to the snapshot's reader.
json::JsonResult<json::Node> required(const json::Node& record, std::string_view key) {
  // Only an absent key is reported here; whether its value fits is left to the caller.
  auto node = record.find(key);
  if (!node) return std::unexpected(json::missing_field(key));
  return *node;
}

template <class T>
json::JsonResult<void> read_required(const json::Node& record, std::string_view key, T& out) {
  VORLANE_ASSIGN_OR_RETURN(auto node, required(record, key));
  VORLANE_ASSIGN_OR_RETURN(out, json::read_json<T>(node));
  return {};
}

// An absent key leaves `out` as it was, so records without the field can still be read. A value
// that is there but cannot be read is still an error.
template <class T>
json::JsonResult<void> read_optional(const json::Node& record, std::string_view key,
                                     std::optional<T>& out) {
  auto node = record.find(key);
  if (!node) return {};
  VORLANE_ASSIGN_OR_RETURN(out, json::read_json<std::optional<T>>(*node));
  return {};
}

// Reading stops at the first error, and the partly filled job is dropped.
json::JsonResult<StoredJob> read_record(const json::Value& value) {
  const json::Node record(value);
  StoredJob job;
  VORLANE_ASSIGN_OR_RETURN(job.snapshot, vorlane_model::jobs::read_flattened(record));
  VORLANE_TRY(read_optional(record, "import_binding", job.import_binding));
  VORLANE_ASSIGN_OR_RETURN(auto source, required(record, "source"));
  VORLANE_ASSIGN_OR_RETURN(job.source, contracts::source_codec::deserialize(source.value()));
  VORLANE_TRY(read_required(record, "options", job.options));
  VORLANE_ASSIGN_OR_RETURN(auto sources, required(record, "sources"));
  VORLANE_ASSIGN_OR_RETURN(job.sources,
                           contracts::fingerprints_codec::deserialize(sources.value()));
  // The progress flags are required: a record without one is refused, not taken as false.
  VORLANE_TRY(read_required(record, "package_verified", job.package_verified));
  VORLANE_TRY(read_required(record, "published", job.published));
  VORLANE_TRY(read_required(record, "headwords_verified", job.headwords_verified));
  VORLANE_TRY(read_optional(record, "base_version", job.base_version));
  VORLANE_TRY(read_optional(record, "generation", job.generation));
  return job;
}

}  // namespace

Result<json::Value> encode_job(const StoredJob& job) {
  json::Value record = json::Value::object();
  record["import_binding"] = json::to_value(job.import_binding);
  // Writes into the same object, so a snapshot field named like a key assigned further down would
  // be overwritten.
  vorlane_model::jobs::write_flattened(job.snapshot, record);
  auto source = contracts::source_codec::serialize(job.source);
  // A source that cannot be serialized fails the whole encoding, so no record without its source
  // is handed out.
  if (!source) return std::unexpected(AppError(source.error()));
  record["source"] = std::move(*source);
  record["options"] = json::to_value(job.options);
  auto sources = contracts::fingerprints_codec::serialize(job.sources);
  if (!sources) return std::unexpected(AppError(sources.error()));
  record["sources"] = std::move(*sources);
  record["package_verified"] = job.package_verified;
  record["published"] = job.published;
  record["headwords_verified"] = job.headwords_verified;
  // The key is written even when the job has no base version, although read_record also accepts a
  // record without it.
  record["base_version"] = json::to_value(job.base_version);
  record["generation"] = json::to_value(job.generation);
  return record;
}

Result<StoredJob> decode_job(const json::Value& value) {
  // Checked first, because the readers look up keys and need an object.
  if (!value.is_object()) return std::unexpected(AppError(json::invalid_type(value, "a map")));
  auto job = read_record(value);
  if (!job) return std::unexpected(AppError(job.error()));
  return std::move(*job);
}

}  // namespace vorlane_host::jobs
