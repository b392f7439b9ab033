/*
 * Asks the user for source files and, if wanted, for a resource folder, and returns the picks as
 * one list. Importer filters become dialog filters, with a ZIP filter added when none of them
 * covers it. The folder question comes second because it depends on the files: one MDX among them
 * suppresses it.
 */
#include "vorlane_desktop/module_service/source_dialogs.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "vorlane_desktop/app/awaited_dialogs.hpp"

namespace vorlane_desktop::module_service {

namespace {

using vorlane_module_contracts::manifest::SourceFilter;

bool lists_zip(std::span<const SourceFilter> filters) {
  return std::ranges::any_of(filters, [](const SourceFilter& filter) {
    // An exact match: only "zip" in lower case and without a dot counts.
    return std::ranges::find(filter.extensions, "zip") != filter.extensions.end();
  });
}

// ASCII letters only: "MDX" and "Mdx" count, a look-alike letter does not.
bool has_mdx_extension(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  constexpr std::string_view kMdx = ".mdx";
  // Only the path's letter is lowered, since kMdx is lower case already. Lengths must agree too,
  // so ".mdxx" fails.
  return std::ranges::equal(extension, kMdx, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

}  // namespace

std::vector<app::FileFilter> source_dialog_filters(std::span<const SourceFilter> filters) {
  std::vector<app::FileFilter> dialog;
  dialog.reserve(filters.size() + 1);
  for (const SourceFilter& filter : filters) dialog.push_back({filter.label, filter.extensions});
  if (!lists_zip(filters)) dialog.push_back({kZipFilterLabel, {"zip"}});
  return dialog;
}

asio::awaitable<std::optional<std::vector<std::filesystem::path>>> awaited_source_paths(
    app::Framework& framework, std::vector<SourceFilter> filters, bool include_resource_folder) {
  auto paths =
      co_await app::awaited_files(framework, kSourceFilesTitle, source_dialog_filters(filters));
  // No files means no source at all, so the folder is not asked for.
  if (paths.empty()) co_return std::nullopt;
  if (include_resource_folder && std::ranges::none_of(paths, has_mdx_extension)) {
    // Leaving this dialog without a folder does not cancel the pick; the files are returned alone.
    if (auto folder = co_await app::awaited_folder(framework, kResourceFolderTitle))
      paths.push_back(std::move(*folder));
  }
  co_return paths;
}

}  // namespace vorlane_desktop::module_service
