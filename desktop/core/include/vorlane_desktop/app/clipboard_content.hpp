#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::app {

// What the system clipboard offered when it was read: its file list, when it
// held one with at least one local file, else its text.
struct ClipboardContent {
  std::vector<std::filesystem::path> files;  // the local paths of the copied files
  std::string text;                          // empty when `files` is not

  friend bool operator==(const ClipboardContent&, const ClipboardContent&) = default;
};

// clipboard_unavailable "Скопируйте путь к файлу или ссылку на словарь": the
// clipboard cannot be opened or read, or holds too much text.
[[nodiscard]] vorlane_model::error::AppError clipboard_unavailable();

}  // namespace vorlane_desktop::app
