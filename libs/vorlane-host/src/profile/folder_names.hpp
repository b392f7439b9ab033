#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/folders.hpp"

namespace vorlane_host::profile_upgrade {

// The names of a folder's entries in listing order; the walks below look at
// each entry with lstat themselves rather than trust the listing's type.
[[nodiscard]] inline vorlane_model::error::Result<std::vector<std::string>> folder_names(
    const std::filesystem::path& folder) {
  VORLANE_ASSIGN_OR_RETURN(auto entries, vorlane_model::fs::list_folder(folder));
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (auto& entry : entries) names.push_back(std::move(entry.name));
  return names;
}

}  // namespace vorlane_host::profile_upgrade
