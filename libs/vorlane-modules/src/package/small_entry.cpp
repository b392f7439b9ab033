#include "vorlane_modules/package/small_entry.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "vorlane_modules/package/package_errors.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"

namespace vorlane_modules::package {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

constexpr const char* kMetadataTooLargeMessage = "Метаданные модуля слишком велики";

}  // namespace

Result<std::string> small_entry(const zip::ZipReader& archive, std::string_view name,
                                std::uint64_t limit) {
  auto entry = archive.open_entry(name);
  if (!entry) return fail(zip_error(entry.error()));
  if (entry->entry().uncompressed_size > limit) {
    return fail(kOversizeCode, kMetadataTooLargeMessage);
  }
  std::string content;
  std::array<std::byte, 4096> buffer{};
  while (content.size() <= limit) {
    // Never more than one byte past the limit.
    const auto room = std::min<std::uint64_t>(buffer.size(), limit + 1 - content.size());
    auto got = entry->read(std::span(buffer).first(static_cast<std::size_t>(room)));
    if (!got) return fail(vorlane_model::error::AppError(got.error()));
    if (*got == 0) return content;
    content.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return fail(kOversizeCode, kMetadataTooLargeMessage);
}

}  // namespace vorlane_modules::package
