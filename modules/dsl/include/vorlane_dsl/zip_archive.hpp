#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vorlane_dsl/byte_source.hpp"

namespace vorlane_dsl {

// True when `name` may stand inside an archive: with backslashes read as
// slashes and trailing slashes ignored, not empty, and every part between
// slashes one plain file name (not empty, "." or "..", no control
// character, none of * : < > ? | and well-formed UTF-8).
[[nodiscard]] bool legal_zip_name(std::string_view name);

// A ZIP archive the host did not re-pack (a resource archive beside a
// dictionary, one inside an archive), opened through libzip and checked
// before any member is read, as the host checks a ZIP source: at most
// 100,000 entries, names by `legal_zip_name` and no symbolic links
// (unsafe_archive_path), no encrypted entry (archive_password_required),
// declared sizes at most 32 GiB in all and 2,000 times each entry's packed
// size (archive_limit). Unreadable archives fail with invalid_archive.
class ZipArchive {
 public:
  struct Member {
    std::string name;  // as stored, backslashes read as slashes
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    bool folder = false;
  };

  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<ZipArchive>> open(
      const std::filesystem::path& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  [[nodiscard]] const std::vector<Member>& members() const { return members_; }
  // The member's bytes; more than its declared size fails with
  // archive_limit, fewer at its end with invalid_archive.
  [[nodiscard]] vorlane_model::error::Result<std::unique_ptr<ByteSource>> open_member(
      const Member& member);

 private:
  struct Handle;
  explicit ZipArchive(std::unique_ptr<Handle> handle);
  [[nodiscard]] vorlane_model::error::Result<void> check();

  std::unique_ptr<Handle> handle_;
  std::vector<Member> members_;
};

// True when the file begins as a ZIP archive does ("PK" 3 4, 5 6 or 7 8).
[[nodiscard]] bool looks_zip(std::span<const char> head);

}  // namespace vorlane_dsl
