#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_modules::store {

// Flushes every file of the tree and then every folder, depth first: each
// entry in listing order (a folder by recursion, anything else opened for
// reading and flushed), then the folder itself. Links are never followed: a
// link in the tree fails the walk. The first failure ends the walk; what was
// flushed stays flushed.
[[nodiscard]] vorlane_model::error::Result<void> sync_tree(const std::filesystem::path& folder);

}  // namespace vorlane_modules::store
