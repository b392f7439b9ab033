#pragma once

#include <atomic>
#include <filesystem>
#include <utility>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_desktop::import_sources::detail {

// A staging step stops as soon as the panel that asked for it has closed.
[[nodiscard]] inline vorlane_model::error::Result<void> still_open(
    const std::atomic<bool>& closed) {
  if (closed.load(std::memory_order_acquire)) {
    return std::unexpected(
        vorlane_model::error::AppError("module_session_closed", "Окно импорта закрыто"));
  }
  return {};
}

// A source, an archive or a staged set larger than staging takes.
[[nodiscard]] inline vorlane_model::error::AppError limit_exceeded() {
  return {"archive_limit", "Превышен допустимый размер источника или ZIP"};
}

// Removes a file (or an empty folder) this step made unless the step kept
// it, so a failure leaves nothing of its own behind.
class UnlessKept {
 public:
  enum class Kind { file, folder };

  explicit UnlessKept(std::filesystem::path path, Kind kind = Kind::file)
      : path_(std::move(path)), kind_(kind) {}
  UnlessKept(const UnlessKept&) = delete;
  UnlessKept& operator=(const UnlessKept&) = delete;
  ~UnlessKept() {
    if (path_.empty()) return;
    if (kind_ == Kind::folder)
      (void)vorlane_model::fs::file_system().rmdir(path_);
    else
      (void)vorlane_model::fs::file_system().unlink(path_);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
  Kind kind_;
};

}  // namespace vorlane_desktop::import_sources::detail
