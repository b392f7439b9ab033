#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_model/import/source_selection.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/source_filter.hpp"

namespace vorlane_desktop::commands {

// The data of `select_import_sources`: whether a second dialog asks for a
// folder of resources.
struct SelectionOptions {
  bool include_resource_folder = false;
};

// What the page gets for a registered selection: the token and the names of
// the picked files, main file first.
struct SelectionReply {
  std::string selection_id;
  std::vector<std::string> file_names;
};

// The picked paths as a selection: the main file is the first path whose
// lower-cased name ends with ".<extension>" of a primary filter (filters and
// extensions in order), else the first path; the other paths follow in
// dialog order, then the resource folder. `files` must not be empty.
[[nodiscard]] vorlane_model::import::SourceSelection selection_of(
    std::vector<std::filesystem::path> files, std::optional<std::filesystem::path> folder,
    const std::vector<vorlane_module_contracts::manifest::SourceFilter>& filters);

// The name of the dialog's first filter, which unites every extension.
inline constexpr const char* kAllSourcesFilter = "Все поддерживаемые файлы";

// The file dialog's filters: one per importer filter, in order, under its
// label. A dialog shows the files of one filter at a time, so with two or
// more filters a first one unites all their extensions (each once, whatever
// its case), and a dictionary is picked together with its resource files.
[[nodiscard]] std::vector<app::FileFilter> dialog_filters(
    const std::vector<vorlane_module_contracts::manifest::SourceFilter>& filters);

// The final component of the main file and each attachment, as text
// (ill-formed bytes as U+FFFD); paths without one are left out.
[[nodiscard]] std::vector<std::string> display_names(
    const vorlane_model::import::SourceSelection& selection);

}  // namespace vorlane_desktop::commands

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::commands::SelectionOptions> {
  static JsonResult<vorlane_desktop::commands::SelectionOptions> read(const Node& node);
};
template <>
struct Codec<vorlane_desktop::commands::SelectionReply> {
  static void write(JsonWriter& out, const vorlane_desktop::commands::SelectionReply& value);
};

}  // namespace vorlane_model::json
