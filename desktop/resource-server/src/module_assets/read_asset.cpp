/*
 * Reads one listed file whole into memory as text. The path goes from the manifest entry to an
 * opened descriptor, then to a bounded read, and the result is released only if its digest and
 * encoding pass.
 */
#include "read_asset.hpp"

#include <array>
#include <cstddef>

#include "asset_errors.hpp"
#include "verified_file.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::module_assets {
namespace {

using vorlane_model::error::Result;
namespace fs = vorlane_model::fs;

// At most `declared` + 1 bytes: one past the declared count is enough to
// see that the file grew since its size was read.
Result<std::string> read_declared(int fd, std::uint64_t declared) {
  // With 10 declared bytes the buffer holds 11: an exact file stops at 10 when the next read gives
  // 0, a grown one fills all 11 and a shorter one stops below 10. Both of the latter differ from
  // the declared count and are refused.
  std::string text(static_cast<std::size_t>(declared) + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    auto got = fs::read_some(fd, std::as_writable_bytes(std::span(text).subspan(filled)));
    if (!got) return std::unexpected(std::move(got).error());
    if (*got == 0) break;
    filled += *got;
  }
  if (filled != declared) return std::unexpected(asset_invalid());
  text.resize(filled);
  return text;
}

}  // namespace

Result<std::string> read_asset(const AssetSource& source, std::string_view path,
                               std::uint64_t limit) {
  const auto* file = listed_file(source.manifest, path);
  // The limit is applied to the declared size before opening, which also bounds the buffer
  // read_declared allocates.
  if (file == nullptr || file->bytes > limit) return std::unexpected(asset_invalid());
  VORLANE_ASSIGN_OR_RETURN(auto fd, open_listed(source, *file));
  auto text = read_declared(fd.get(), file->bytes);
  if (!text) return text;
  if (vorlane_model::crypto::sha256_hex(*text) != file->sha256 ||
      !vorlane_model::text::is_valid_utf8(*text)) {
    return std::unexpected(asset_invalid());
  }
  return text;
}

}  // namespace vorlane_desktop::module_assets
