#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_module_contracts/manifest/source_filter.hpp"

namespace vorlane_desktop::module_service {

// The dialogs through which a panel's user picks import sources, awaited
// without holding a thread while the user answers.

inline constexpr const char* kSourceFilesTitle = "Выберите словарь и связанные файлы";
inline constexpr const char* kResourceFolderTitle = "Выберите папку ресурсов";
inline constexpr const char* kZipFilterLabel = "Архив ZIP";

// One dialog filter per importer filter, in order, under its label and with
// its extensions; then "Архив ZIP" with "zip" unless some filter already
// lists exactly "zip" (letter case counts, so "ZIP" does not).
[[nodiscard]] std::vector<app::FileFilter> source_dialog_filters(
    std::span<const vorlane_module_contracts::manifest::SourceFilter> filters);

// The file dialog over those filters, then, when `include_resource_folder`
// is set and no picked file has the extension "mdx" (in any letter case),
// the folder dialog for resources, whose folder comes last; a cancelled
// folder dialog adds nothing. A cancelled file dialog gives none.
[[nodiscard]] asio::awaitable<std::optional<std::vector<std::filesystem::path>>>
awaited_source_paths(app::Framework& framework,
                     std::vector<vorlane_module_contracts::manifest::SourceFilter> filters,
                     bool include_resource_folder);

}  // namespace vorlane_desktop::module_service
