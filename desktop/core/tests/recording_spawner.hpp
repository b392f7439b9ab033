#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_desktop/shell/process_spawner.hpp"

namespace vorlane_desktop::testing {

// Records what would have been started instead of starting it, and answers
// `failure` when one is set, as a program that cannot start would.
class RecordingSpawner final : public shell::ProcessSpawner {
 public:
  vorlane_model::error::Result<void> spawn(const std::filesystem::path& program,
                                           const std::string& argument) override {
    std::lock_guard lock(mutex);
    calls.emplace_back(program.string(), argument);
    if (failure) return std::unexpected(*failure);
    return {};
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> calls;  // guarded by mutex
  std::optional<vorlane_model::error::AppError> failure;   // guarded by mutex
};

}  // namespace vorlane_desktop::testing
