#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_dsl/byte_source.hpp"
#include "vorlane_dsl/dsl_import.hpp"
#include "vorlane_dsl/resource_set.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"

namespace vorlane_dsl {

// The files of one dictionary, opened: its text (inflated when it is
// dictzip), its annotation's bytes and its resources, wherever they lie.
struct DslFiles {
  std::unique_ptr<ByteSource> text;
  std::string source_name;  // the file or member name
  std::string base_name;    // without ".dsl" / ".dsl.dz"
  std::unique_ptr<ByteSource> annotation;
  std::unique_ptr<ResourceSet> resources;
  std::shared_ptr<ZipArchive> archive;  // keeps members readable
  // What went wrong with a companion that the text can do without (a
  // resource archive that cannot be read).
  std::vector<vorlane_model::import::ImportDiagnostic> diagnostics;
};

// Takes the resource archive at `path`. One that cannot be read or holds
// what no archive may (an error of ZipArchive) costs the dictionary its
// media, not its cards: the resources stay empty, so no other place is
// looked at and the cards' media show as missing, and the archive's error
// becomes a diagnostic. Other errors are returned.
[[nodiscard]] vorlane_model::error::Result<void> take_resource_archive(
    const std::filesystem::path& path, const std::string& archive_name, DslFiles& files);

// The same for an archive whose copy could not be made: `failure` is
// returned unless it is an error of reading an archive.
[[nodiscard]] vorlane_model::error::Result<void> without_resource_archive(
    vorlane_model::error::AppError failure, const std::string& archive_name, DslFiles& files);

// Opens what `source` names (see import_dsl).
[[nodiscard]] vorlane_model::error::Result<DslFiles> open_dsl_files(const DslSource& source);

// Opens the dictionary chosen in the archive `source.main`.
[[nodiscard]] vorlane_model::error::Result<DslFiles> open_archived(const DslSource& source);

// True for a member or file name ending in ".dsl" or ".dsl.dz" (any case).
[[nodiscard]] bool dictionary_name(std::string_view name);

}  // namespace vorlane_dsl
