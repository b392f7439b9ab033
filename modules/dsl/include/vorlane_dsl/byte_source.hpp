#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_dsl {

// A stream of source bytes: a file, a file being inflated, an archive member.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to the span's size; 0 only at the end.
  [[nodiscard]] virtual vorlane_model::error::Result<std::size_t> read(std::span<char> buffer) = 0;
  // How far the underlying file has been read, and its size, for progress
  // (0 when unknown).
  [[nodiscard]] virtual std::uint64_t position() const = 0;
  [[nodiscard]] virtual std::uint64_t total() const = 0;
};

// A regular file read through the file-system seam. A link, a folder or
// anything but a regular file is refused with invalid_source.
class FileByteSource final : public ByteSource {
 public:
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<FileByteSource>> open(
      const std::filesystem::path& path);
  [[nodiscard]] vorlane_model::error::Result<std::size_t> read(std::span<char> buffer) override;
  [[nodiscard]] std::uint64_t position() const override { return position_; }
  [[nodiscard]] std::uint64_t total() const override { return size_; }

 private:
  FileByteSource(vorlane_model::fs::UniqueFd fd, std::uint64_t size)
      : fd_(std::move(fd)), size_(size) {}
  vorlane_model::fs::UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

// Bytes held in memory (tests, fuzz targets, a benchmark).
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  [[nodiscard]] vorlane_model::error::Result<std::size_t> read(std::span<char> buffer) override;
  [[nodiscard]] std::uint64_t position() const override { return position_; }
  [[nodiscard]] std::uint64_t total() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

}  // namespace vorlane_dsl
