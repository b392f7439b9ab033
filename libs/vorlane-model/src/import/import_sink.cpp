/*
 * Gives ImportSink's progress, metadata, diagnostic and source callbacks bodies that ignore their
 * arguments and report success. A caller that checks the Result, as deliver_entry's callers can,
 * therefore carries on when a report goes unused.
 */
#include "vorlane_model/import/import_sink.hpp"

namespace vorlane_model::import {

error::Result<void> ImportSink::package_progress(std::uint64_t, std::uint64_t) {
  return {};
}

error::Result<void> ImportSink::package_entry_progress(std::uint64_t, std::uint64_t) {
  return {};
}

error::Result<void> ImportSink::metadata(entry::DictionaryMetadata) {
  return {};
}

error::Result<void> ImportSink::diagnostic(ImportDiagnostic) {
  return {};
}

error::Result<void> ImportSink::prepared_sources(std::vector<SourceFingerprint>) {
  return {};
}

error::Result<void> ImportSink::source_progress(std::uint64_t, std::uint64_t) {
  return {};
}

}  // namespace vorlane_model::import
