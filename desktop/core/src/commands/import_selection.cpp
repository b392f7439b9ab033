/*
 * Turns picked paths into an import selection and prepares the texts around it. Before the dialog,
 * `dialog_filters` shapes the importer's filters; afterwards `selection_of` splits the files into
 * one main source and its attachments, and `display_names` lists what to show. The functions share
 * no state, but `display_names` has to run before the selection is moved away. The JSON codecs for
 * the options and the reply close the file.
 */
#include "vorlane_desktop/commands/import_selection.hpp"

#include <iterator>
#include <set>
#include <utility>

#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::commands {

namespace {

using vorlane_module_contracts::manifest::SourceFilter;

std::string name_text(const std::filesystem::path& path) {
  return vorlane_model::text::to_well_formed_utf8(path.filename().native());
}

// The index of the first file, in picked order, whose name ends in an extension of a primary
// filter. File order wins over filter order. With `cover.png`, `Words.DSL` and a primary `dsl`,
// the second name folds to `words.dsl` and the answer is 1.
std::size_t main_file(const std::vector<std::filesystem::path>& files,
                      const std::vector<SourceFilter>& filters) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = vorlane_model::entry::fold_case_nfc(name_text(files[i]));
    for (const auto& filter : filters) {
      if (!filter.primary) continue;
      for (const auto& extension : filter.extensions) {
        if (name.ends_with("." + extension)) return i;
      }
    }
  }
  // Without a match the first file becomes the main one. An empty list gives 0 too, so a caller
  // that indexes with the result needs at least one file.
  return 0;
}

// Every extension of the filters once, in order; "PNG" and "png" are one.
std::vector<std::string> united_extensions(const std::vector<SourceFilter>& filters) {
  std::vector<std::string> united;
  std::set<std::string> seen;
  for (const auto& filter : filters) {
    for (const auto& extension : filter.extensions) {
      // Only the comparison uses the folded form; the list keeps the spelling met first.
      if (seen.insert(vorlane_model::entry::fold_case_nfc(extension)).second)
        united.push_back(extension);
    }
  }
  return united;
}

}  // namespace

std::vector<app::FileFilter> dialog_filters(const std::vector<SourceFilter>& filters) {
  std::vector<app::FileFilter> out;
  out.reserve(filters.size() + 1);
  // A single filter already covers all its extensions, so the combined entry is added, in first
  // place, only from two filters on.
  if (filters.size() > 1) {
    auto united = united_extensions(filters);
    if (!united.empty()) out.push_back({kAllSourcesFilter, std::move(united)});
  }
  for (const auto& filter : filters) out.push_back({filter.label, filter.extensions});
  return out;
}

vorlane_model::import::SourceSelection selection_of(std::vector<std::filesystem::path> files,
                                                    std::optional<std::filesystem::path> folder,
                                                    const std::vector<SourceFilter>& filters) {
  // `files` must not be empty, since `files[main]` is read next; `select_import_sources` returns
  // before this when nothing was picked.
  const std::size_t main = main_file(files, filters);
  vorlane_model::import::SourceSelection selection;
  selection.main = std::move(files[main]);
  // Removes the moved-from path so that it does not return as an attachment. From `a.png`,
  // `b.dsl`, `c.wav` with main 1, the attachments are `a.png`, `c.wav`, then the folder if there
  // is one.
  files.erase(files.begin() + static_cast<std::ptrdiff_t>(main));
  selection.attachments = std::move(files);
  if (folder) selection.attachments.push_back(std::move(*folder));
  return selection;
}

std::vector<std::string> display_names(const vorlane_model::import::SourceSelection& selection) {
  std::vector<std::string> names;
  names.reserve(selection.attachments.size() + 1);
  auto add = [&](const std::filesystem::path& path) {
    // A path ending in a slash has an empty file name and is skipped, so there may be fewer names
    // than paths.
    if (!path.filename().empty()) names.push_back(name_text(path));
  };
  add(selection.main);
  for (const auto& path : selection.attachments) add(path);
  return names;
}

}  // namespace vorlane_desktop::commands

namespace vorlane_model::json {

namespace {

using vorlane_desktop::commands::SelectionOptions;
using vorlane_desktop::commands::SelectionReply;

constexpr auto kSelectionOptions =
    record_fields("SelectionOptions",
                  field("include_resource_folder", &SelectionOptions::include_resource_folder));

// The quoted names are the JSON keys, so renaming a C++ member leaves the page's text unchanged.
constexpr auto kSelectionReply =
    record_fields("SelectionReply", field("selection_id", &SelectionReply::selection_id),
                  field("file_names", &SelectionReply::file_names));

}  // namespace

JsonResult<SelectionOptions> Codec<SelectionOptions>::read(const Node& node) {
  return kSelectionOptions.read(node);
}
void Codec<SelectionReply>::write(JsonWriter& out, const SelectionReply& value) {
  kSelectionReply.write(out, value);
}

}  // namespace vorlane_model::json
