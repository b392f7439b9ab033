#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_module_runtime::outbox {

// A worker output file that passed its checks, open for reading at its
// start: the descriptor that was checked is the one to read.
struct VerifiedFile {
  vorlane_model::fs::UniqueFd fd;
  std::filesystem::path path;
};

}  // namespace vorlane_module_runtime::outbox
