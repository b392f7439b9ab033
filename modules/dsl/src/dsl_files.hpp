#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vorlane_dsl/byte_source.hpp"
#include "vorlane_dsl/dsl_import.hpp"
#include "vorlane_dsl/resource_set.hpp"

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
};

// Opens what `source` names (see import_dsl).
[[nodiscard]] vorlane_model::error::Result<DslFiles> open_dsl_files(const DslSource& source);

// Opens the dictionary chosen in the archive `source.main`.
[[nodiscard]] vorlane_model::error::Result<DslFiles> open_archived(const DslSource& source);

// True for a member or file name ending in ".dsl" or ".dsl.dz" (any case).
[[nodiscard]] bool dictionary_name(std::string_view name);

}  // namespace vorlane_dsl
