#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace vorlane_modules::testing {

// Names directly inside a folder; none when it does not exist.
inline std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace vorlane_modules::testing
