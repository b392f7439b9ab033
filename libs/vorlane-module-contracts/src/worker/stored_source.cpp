/*
 * Saves import sources and their fingerprints as JSON and restores them. On the way out every path
 * becomes a StoredPath inside a plain stored struct, which the generic JSON codec then turns into
 * a value; on the way back the steps run in reverse. The first path that cannot be converted stops
 * the whole operation, so no partly filled result is returned.
 */
#include "vorlane_module_contracts/worker/stored_source.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::import::StoredSource;

constexpr auto kStoredSource =
    record_fields("StoredSource", field("main", &StoredSource::main),
                  field("attachments", &StoredSource::attachments),
                  field("scratch_dir", &StoredSource::scratch_dir),
                  field("archive_member", &StoredSource::archive_member).omitted_when_absent());

}  // namespace

void Codec<StoredSource>::write(JsonWriter& out, const StoredSource& source) {
  kStoredSource.write(out, source);
}
JsonResult<StoredSource> Codec<StoredSource>::read(const Node& node) {
  return kStoredSource.read(node);
}

}  // namespace vorlane_model::json

namespace vorlane_module_contracts::import {

namespace {

using vorlane_model::json::JsonError;
using vorlane_model::json::JsonResult;
using vorlane_model::json::Value;

// Restates an application error as a JsonError, which lets the assign-or-return lines below pass a
// path failure straight out of functions that return JsonResult.
JsonResult<StoredPath> encode(const std::filesystem::path& path) {
  auto stored = StoredPath::encode(path);
  if (!stored) return std::unexpected(JsonError::from_app_error(stored.error()));
  return std::move(*stored);
}

// Consumes its argument: a plain string's buffer is moved into the path, so callers must not read
// the stored path afterwards.
JsonResult<std::filesystem::path> decode(StoredPath&& stored) {
  auto path = StoredPath::decode(std::move(stored));
  if (!path) return std::unexpected(JsonError::from_app_error(path.error()));
  return std::move(*path);
}

}  // namespace

namespace source_codec {

JsonResult<Value> serialize(
    const std::optional<vorlane_model::import::SourceSelection>& selection) {
  // A missing selection is stored as JSON null, distinct from a selection without attachments,
  // which is stored as an object. deserialize maps null back to nullopt.
  if (!selection) return Value(nullptr);
  StoredSource stored;
  VORLANE_ASSIGN_OR_RETURN(stored.main, encode(selection->main));
  for (const auto& attachment : selection->attachments) {
    VORLANE_ASSIGN_OR_RETURN(auto path, encode(attachment));
    stored.attachments.push_back(std::move(path));
  }
  VORLANE_ASSIGN_OR_RETURN(stored.scratch_dir, encode(selection->scratch_dir));
  stored.archive_member = selection->archive_member;
  return vorlane_model::json::to_value(stored);
}

// Null is tested before the struct is read, because StoredSource's reader works from a record and
// null stands for "no selection". The stored struct is a local value, so its paths can be moved
// out one by one.
JsonResult<std::optional<vorlane_model::import::SourceSelection>> deserialize(const Value& value) {
  if (value.is_null()) return std::nullopt;
  VORLANE_ASSIGN_OR_RETURN(auto stored, vorlane_model::json::from_value<StoredSource>(value));
  vorlane_model::import::SourceSelection selection;
  VORLANE_ASSIGN_OR_RETURN(selection.main, decode(std::move(stored.main)));
  for (auto& attachment : stored.attachments) {
    VORLANE_ASSIGN_OR_RETURN(auto path, decode(std::move(attachment)));
    selection.attachments.push_back(std::move(path));
  }
  VORLANE_ASSIGN_OR_RETURN(selection.scratch_dir, decode(std::move(stored.scratch_dir)));
  selection.archive_member = std::move(stored.archive_member);
  return selection;
}

}  // namespace source_codec

namespace fingerprints_codec {

// Order and duplicates are kept: entry i of the input becomes entry i of the stored list, and an
// empty input gives an empty list.
JsonResult<Value> serialize(
    const std::vector<vorlane_model::import::SourceFingerprint>& fingerprints) {
  std::vector<StoredFingerprint> stored;
  stored.reserve(fingerprints.size());
  for (const auto& fingerprint : fingerprints) {
    VORLANE_ASSIGN_OR_RETURN(auto path, encode(fingerprint.path));
    stored.push_back({std::move(path), fingerprint.sha256, fingerprint.bytes});
  }
  return vorlane_model::json::to_value(stored);
}

// Reads the whole list before any path is decoded, so a malformed entry is reported ahead of an
// undecodable path. Digest and byte count are carried over as stored.
JsonResult<std::vector<vorlane_model::import::SourceFingerprint>> deserialize(const Value& value) {
  VORLANE_ASSIGN_OR_RETURN(auto stored,
                           vorlane_model::json::from_value<std::vector<StoredFingerprint>>(value));
  std::vector<vorlane_model::import::SourceFingerprint> fingerprints;
  fingerprints.reserve(stored.size());
  for (auto& fingerprint : stored) {
    VORLANE_ASSIGN_OR_RETURN(auto path, decode(std::move(fingerprint.path)));
    fingerprints.push_back({std::move(path), std::move(fingerprint.sha256), fingerprint.bytes});
  }
  return fingerprints;
}

}  // namespace fingerprints_codec

}  // namespace vorlane_module_contracts::import
