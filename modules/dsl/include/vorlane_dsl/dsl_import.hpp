#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_dsl/import_output.hpp"
#include "vorlane_model/import/encoding_choice.hpp"

namespace vorlane_dsl {

// What one import reads, as the host's grant names it.
struct DslSource {
  std::filesystem::path main;  // a .dsl, a .dsl.dz, or an archive holding them
  // The annotation (.ann), the resource archive (.zip) or folder; when none
  // is given they are looked for beside the main file.
  std::vector<std::filesystem::path> attachments;
  std::filesystem::path scratch;  // for an archive inside an archive
  vorlane_model::import::EncodingChoice encoding;
  std::optional<std::string> archive_member;  // the dictionary chosen inside an archive
};

struct DslImportCounts {
  std::uint64_t entries = 0;
  std::uint64_t resources = 0;
  std::uint64_t warnings = 0;
};

// Imports one DSL dictionary into `output`: the metadata (the "#NAME",
// the languages, the annotation, the encoding read), every article in
// source order (a card's subentries right after it), diagnostics for cards
// that were skipped, then every resource file.
//
// An archive as the main file holds dictionaries as members; the one named
// by `archive_member` (or the only one) is read, with the annotation and the
// resources ("<name>.files/…" members or a "<name>.files.zip" member) beside
// it in the archive. Archives are read under the limits of ZipArchive. A
// resource archive that cannot be read or breaks those rules costs only the
// media: the cards are read without it (their media show as missing) and
// its error is the diagnostic dsl_resources_unreadable "Файлы ресурсов
// словаря не прочитаны: " and the archive's message.
[[nodiscard]] vorlane_model::error::Result<DslImportCounts> import_dsl(const DslSource& source,
                                                                       ImportOutput& output);

// The dictionaries an archive holds (members ending in ".dsl" or ".dsl.dz",
// any letter case), in the archive's order.
[[nodiscard]] vorlane_model::error::Result<std::vector<std::string>> archive_dictionaries(
    const std::filesystem::path& archive);

}  // namespace vorlane_dsl
