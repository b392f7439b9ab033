#include "vorlane_modules/paths/validate_paths.hpp"

#include <set>

#include "paths/folded_key.hpp"
#include "paths/path_rules.hpp"

namespace vorlane_modules::paths {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

// A key that is the folder part of another key: the one would be a file
// where the other needs a folder.
bool file_names_a_folder(const std::set<std::string>& keys) {
  for (const std::string& key : keys) {
    for (std::size_t slash = key.find('/'); slash != std::string::npos;
         slash = key.find('/', slash + 1)) {
      if (keys.contains(key.substr(0, slash))) return true;
    }
  }
  return false;
}

}  // namespace

Result<void> validate_paths(std::span<const std::string> paths) {
  std::set<std::string> keys;
  for (const std::string& path : paths) {
    if (!is_portable_payload_path(path)) return fail(kPathInvalidCode, kPathInvalidMessage);
    if (!keys.insert(folded_key(path)).second) return fail(kPathCollisionCode, kSameKeyMessage);
  }
  if (file_names_a_folder(keys)) return fail(kPathCollisionCode, kFileIsFolderMessage);
  return {};
}

}  // namespace vorlane_modules::paths
