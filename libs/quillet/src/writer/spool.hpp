#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace quillet::writer {

using PieceWriter = std::function<vorlane_model::error::Result<void>(std::string_view)>;

// A temporary file whose name is gone once it is open: appended to through a
// buffer, then read back by ranges. The space returns when it is destroyed.
class Spool {
 public:
  [[nodiscard]] static vorlane_model::error::Result<Spool> create(
      const std::filesystem::path& folder, std::string_view prefix);

  [[nodiscard]] vorlane_model::error::Result<void> append(std::string_view bytes);
  // Writes out what the buffer holds; reads see only flushed bytes.
  [[nodiscard]] vorlane_model::error::Result<void> flush();
  // Hands `length` bytes from `offset` to `to` in pieces of at most 64 KiB.
  [[nodiscard]] vorlane_model::error::Result<void> copy_range(std::uint64_t offset,
                                                              std::uint64_t length,
                                                              const PieceWriter& to) const;
  [[nodiscard]] std::uint64_t size() const { return size_; }

 private:
  Spool(vorlane_model::fs::UniqueFd writing, vorlane_model::fs::UniqueFd reading)
      : writing_(std::move(writing)), reading_(std::move(reading)) {}

  vorlane_model::fs::UniqueFd writing_;
  vorlane_model::fs::UniqueFd reading_;
  std::string buffer_;
  std::uint64_t size_ = 0;
};

}  // namespace quillet::writer
