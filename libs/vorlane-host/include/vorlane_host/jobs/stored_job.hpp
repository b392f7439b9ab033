#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/import_options.hpp"
#include "vorlane_model/import/source_fingerprint.hpp"
#include "vorlane_model/import/source_selection.hpp"
#include "vorlane_model/jobs/job_snapshot.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/import_binding.hpp"

namespace vorlane_host::jobs {

// A background job's whole durable state: the `data` column of the catalog's
// `jobs` table. The snapshot's fields sit at the top level of the document
// beside the job's own; the document is built as a JSON value, so its keys
// (nested ones too) are stored in ascending byte order. Catalog SQL reads and
// sets `$.stage`, `$.kind`, `$.dictionary_id`, `$.dictionary_version`,
// `$.base_version` and `$.import_binding` in place, so those stay top-level.
struct StoredJob {
  vorlane_model::jobs::JobSnapshot snapshot;
  std::optional<vorlane_module_contracts::manifest::ImportBinding> import_binding;
  std::optional<vorlane_model::import::SourceSelection> source;
  vorlane_model::import::ImportOptions options;
  std::vector<vorlane_model::import::SourceFingerprint> sources;
  bool package_verified = false;
  bool published = false;
  bool headwords_verified = false;
  std::optional<std::string> base_version;
  std::optional<std::string> generation;
};

// The document: every key present, none written as null only when absent.
// Fails (invalid_data) only when a path cannot take its stored form.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> encode_job(
    const StoredJob& job);

// Reads a document: it must be an object; every key but `import_binding`,
// `base_version`, `generation`, `total` and `error` is required (`source` may
// be null); unknown keys are skipped. Any failure is invalid_data.
[[nodiscard]] vorlane_model::error::Result<StoredJob> decode_job(
    const vorlane_model::json::Value& value);

}  // namespace vorlane_host::jobs
