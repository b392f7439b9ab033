/*
 * Finds a manifest entry and opens its file only if what is on disk agrees with that entry.
 * open_listed checks kind, size and location; open_verified adds the digest of the full content
 * and rewinds the descriptor for its caller. Checks and later reads use the same descriptor, so
 * replacing the path afterwards does not change which file is read.
 */
#include "verified_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "asset_errors.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_desktop::module_assets {
namespace {

using vorlane_model::error::Result;
namespace fs = vorlane_model::fs;

// The digest of the whole file, or nothing when it is cut short by the
// flags, fails to read or holds more than `declared` bytes.
std::optional<std::string> digest_within(int fd, std::uint64_t declared, const AssetSource& source,
                                         const std::atomic<bool>& stop) {
  vorlane_model::crypto::Sha256 digest;
  std::array<std::byte, fs::kChunkSize> buffer;
  std::uint64_t count = 0;
  for (;;) {
    // Looked at on every pass, so revoking a session or stopping the server ends a long digest
    // after at most one more chunk.
    if (source.revoked.load(std::memory_order_acquire) || stop.load(std::memory_order_acquire)) {
      return std::nullopt;
    }
    auto got = fs::read_some(fd, buffer);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    count += *got;
    // Stops at the first chunk that goes past the declared count, so a file that keeps growing
    // cannot hold the loop.
    if (count > declared) return std::nullopt;
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), *got));
  }
  // Catches the short file: 100 declared bytes and an end after 60 give nothing. A declared size
  // of 0 with an empty file passes and yields the digest of no input.
  if (count != declared) return std::nullopt;
  return digest.finish_hex();
}

}  // namespace

// The pointer refers into the manifest's own list and is valid only while that manifest lives
// unchanged.
const vorlane_module_contracts::manifest::ModuleFile* listed_file(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest, std::string_view path) {
  const auto found = std::ranges::find(manifest.files, path,
                                       &vorlane_module_contracts::manifest::ModuleFile::path);
  return found == manifest.files.end() ? nullptr : &*found;
}

Result<fs::UniqueFd> open_listed(const AssetSource& source,
                                 const vorlane_module_contracts::manifest::ModuleFile& file) {
  // An absolute file.path would replace the root in this join; the lies_within test below has to
  // catch that.
  const std::filesystem::path path = source.root / file.path;
  VORLANE_ASSIGN_OR_RETURN(auto opened,
                           fs::open_regular_no_follow(path, {asset_invalid(), asset_invalid()}));
  if (opened.size != file.bytes) return std::unexpected(asset_invalid());
  // Not following links at open covers the last component only. Resolving the full path shows a
  // linked directory on the way that leads out of the root. The comparison relies on source.root
  // being canonical already, which register_source sees to.
  VORLANE_ASSIGN_OR_RETURN(auto canonical, fs::canonical_path(path));
  if (!vorlane_host::profile_upgrade::lies_within(canonical, source.root))
    return std::unexpected(asset_invalid());
  return std::move(opened.fd);
}

std::optional<fs::UniqueFd> open_verified(
    const AssetSource& source, const vorlane_module_contracts::manifest::ModuleFile& file,
    const std::atomic<bool>& stop) {
  auto fd = open_listed(source, file);
  if (!fd) return std::nullopt;
  const auto digest = digest_within(fd->get(), file.bytes, source, stop);
  if (!digest || *digest != file.sha256) return std::nullopt;
  // Digesting left the position at the end of the file; without the rewind the caller's first read
  // would return 0 bytes.
  if (::lseek(fd->get(), 0, SEEK_SET) != 0) return std::nullopt;
  return std::move(*fd);
}

}  // namespace vorlane_desktop::module_assets
