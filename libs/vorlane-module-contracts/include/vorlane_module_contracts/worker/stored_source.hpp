#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/import/source_fingerprint.hpp"
#include "vorlane_model/import/source_selection.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/fingerprint_record.hpp"
#include "vorlane_module_contracts/worker/stored_path.hpp"

namespace vorlane_module_contracts::import {

// A job record's "source": the selection with its paths in stored form.
struct StoredSource {
  StoredPath main;
  std::vector<StoredPath> attachments;
  StoredPath scratch_dir;
  std::optional<std::string> archive_member;  // left out when none
};

// One element of a job record's "sources".
using StoredFingerprint = FingerprintRecord<StoredPath>;

// The converters of the two job-record members, over JSON values. A path that
// does not decode fails the conversion with a JSON error carrying the
// `AppError`'s text, so the record reader reports it as invalid_data.
namespace source_codec {
[[nodiscard]] vorlane_model::json::JsonResult<vorlane_model::json::Value> serialize(
    const std::optional<vorlane_model::import::SourceSelection>& selection);
[[nodiscard]] vorlane_model::json::JsonResult<std::optional<vorlane_model::import::SourceSelection>>
deserialize(const vorlane_model::json::Value& value);
}  // namespace source_codec

namespace fingerprints_codec {
[[nodiscard]] vorlane_model::json::JsonResult<vorlane_model::json::Value> serialize(
    const std::vector<vorlane_model::import::SourceFingerprint>& fingerprints);
[[nodiscard]] vorlane_model::json::JsonResult<std::vector<vorlane_model::import::SourceFingerprint>>
deserialize(const vorlane_model::json::Value& value);
}  // namespace fingerprints_codec

}  // namespace vorlane_module_contracts::import

namespace vorlane_model::json {

// Object (any order, other keys skipped) or an array of three or four values.
template <>
struct Codec<vorlane_module_contracts::import::StoredSource> {
  static void write(JsonWriter& out, const vorlane_module_contracts::import::StoredSource& source);
  static JsonResult<vorlane_module_contracts::import::StoredSource> read(const Node& node);
};

}  // namespace vorlane_model::json
