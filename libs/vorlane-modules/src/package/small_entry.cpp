/*
 * Reads a small piece of content whole into a string while holding it to a byte limit. An archive
 * entry is first judged by its declared size, then read through the same bounded loop that serves
 * any other byte source.
 */
#include "vorlane_modules/package/small_entry.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/package/package_errors.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"

namespace vorlane_modules::package {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

constexpr const char* kMetadataTooLargeMessage = "Метаданные модуля слишком велики";

}  // namespace

Result<std::string> read_at_most(const ByteReader& read, std::uint64_t limit,
                                 const vorlane_model::error::AppError& too_large) {
  std::string content;
  std::array<std::byte, 4096> buffer{};
  // Content of exactly the limit needs one more read to prove that it has ended. With a limit of
  // 4096, a full first read leaves room for 1 byte: reading 0 returns the content, reading 1 makes
  // 4097 and ends in too_large.
  while (content.size() <= limit) {
    // Never more than one byte past the limit.
    const auto room = std::min<std::uint64_t>(buffer.size(), limit + 1 - content.size());
    VORLANE_ASSIGN_OR_RETURN(const auto got,
                             read(std::span(buffer).first(static_cast<std::size_t>(room))));
    if (got == 0) return content;
    content.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
  return fail(too_large);
}

Result<std::string> small_entry(const zip::ZipReader& archive, std::string_view name,
                                std::uint64_t limit) {
  auto entry = archive.open_entry(name);
  if (!entry) return fail(zip_error(entry.error()));
  const vorlane_model::error::AppError too_large(kOversizeCode, kMetadataTooLargeMessage);
  // Refuses an oversized entry before any of its content is read.
  if (entry->entry().uncompressed_size > limit) return fail(too_large);
  auto read = [&entry](std::span<std::byte> buffer) -> Result<std::size_t> {
    auto got = entry->read(buffer);
    if (!got) return fail(zip_error(got.error()));
    return *got;
  };
  return read_at_most(read, limit, too_large);
}

}  // namespace vorlane_modules::package
