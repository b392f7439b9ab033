#pragma once

#include <cstdint>
#include <vector>

#include "vorlane_model/entry/dictionary_metadata.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"
#include "vorlane_model/import/imported_resource.hpp"
#include "vorlane_model/import/source_fingerprint.hpp"

namespace vorlane_model::import {

// Receives the output of one import run, piece by piece. The back-end holds
// the sink exclusively for the whole run and calls it from one thread at a
// time, in the order of the importer's records; it stops at the first error
// an operation returns and delivers nothing after it. Any mix and order of
// calls is possible (several `metadata` calls: the last one counts).
//
// Implemented by the package builder, the job sink and the probe's canary
// sink. Operations that a sink does not override accept and ignore their
// argument. The sink has no closing call: its creator finishes or drops it.
class ImportSink {
 public:
  virtual ~ImportSink() = default;

  virtual error::Result<void> push(entry::ImportedEntry entry) = 0;
  // Progress of the package being built, in bytes.
  virtual error::Result<void> package_progress(std::uint64_t completed, std::uint64_t total);
  // Progress of the package being built, in articles.
  virtual error::Result<void> package_entry_progress(std::uint64_t completed, std::uint64_t total);
  virtual error::Result<void> metadata(entry::DictionaryMetadata metadata);
  virtual error::Result<void> resource(ImportedResource resource) = 0;
  virtual error::Result<void> diagnostic(ImportDiagnostic diagnostic);
  virtual error::Result<void> prepared_sources(std::vector<SourceFingerprint> sources);
  // Progress of preparing the source, in bytes, as the importer reported it.
  virtual error::Result<void> source_progress(std::uint64_t completed, std::uint64_t total);

 protected:
  ImportSink() = default;
  ImportSink(const ImportSink&) = default;
  ImportSink& operator=(const ImportSink&) = default;
};

}  // namespace vorlane_model::import
