#pragma once

#include <optional>
#include <string>
#include <variant>

#include "vorlane_desktop/export_jobs/export_tasks.hpp"
#include "vorlane_model/import/encoding_choice.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::module_service {

// Sources staged in a converter panel's session, exported without entering
// the library.
struct FileExport {
  std::string selection_id;
  vorlane_model::import::EncodingChoice encoding;
  std::optional<std::string> name;

  friend bool operator==(const FileExport&, const FileExport&) = default;
};

// What a panel asks to export, by its "source": a dictionary version of the
// library, or the DSL or MDX sources of one of its selections (DSL sources
// become MDX through the export module, MDX sources become DSL).
struct ExportRequest {
  enum class Source { library, dsl, mdx };

  Source source = Source::library;
  // InstalledExport for "library", FileExport for the other two.
  std::variant<export_jobs::InstalledExport, FileExport> fields;

  [[nodiscard]] static ExportRequest library(export_jobs::InstalledExport request) {
    return {Source::library, std::move(request)};
  }
  [[nodiscard]] static ExportRequest files(Source source, FileExport request) {
    return {source, std::move(request)};
  }
};

}  // namespace vorlane_desktop::module_service

namespace vorlane_model::json {

// Internally tagged by "source" ("library", "dsl", "mdx"), the other keys
// those of the variant's record; unknown keys are ignored, a repeated key is
// refused. Also read from an array whose first element is the tag and the
// rest the record's values in order. Anything else fails with "internally
// tagged enum ExportRequest".
template <>
struct Codec<vorlane_desktop::module_service::ExportRequest> {
  static JsonResult<vorlane_desktop::module_service::ExportRequest> read(const Node& node);
};

template <>
struct Codec<vorlane_desktop::module_service::FileExport> {
  static JsonResult<vorlane_desktop::module_service::FileExport> read(const Node& node);
};

}  // namespace vorlane_model::json
