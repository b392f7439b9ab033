#pragma once

#include <cstdint>
#include <string>

#include "vorlane_dsl/byte_source.hpp"
#include "vorlane_model/entry/dictionary_metadata.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"

namespace vorlane_dsl {

// Where an import delivers what it reads: the worker's outbox in the
// module, a recording in tests and benchmarks.
class ImportOutput {
 public:
  virtual ~ImportOutput() = default;
  [[nodiscard]] virtual vorlane_model::error::Result<void> metadata(
      vorlane_model::entry::DictionaryMetadata metadata) = 0;
  // `read` of `total` source bytes were read when the entry was made.
  [[nodiscard]] virtual vorlane_model::error::Result<void> entry(
      vorlane_model::entry::ImportedEntry entry, std::uint64_t read, std::uint64_t total) = 0;
  [[nodiscard]] virtual vorlane_model::error::Result<void> diagnostic(
      vorlane_model::import::ImportDiagnostic diagnostic) = 0;
  // One resource file; its bytes are read during the call.
  [[nodiscard]] virtual vorlane_model::error::Result<void> resource(const std::string& key,
                                                                    ByteSource& bytes) = 0;
  // Checked once per card and per resource: set, the import ends with
  // cancelled.
  [[nodiscard]] virtual bool cancelled() const = 0;
};

}  // namespace vorlane_dsl
