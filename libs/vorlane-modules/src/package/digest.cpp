/*
 * Computes the length and SHA-256 of a byte stream in fixed-size chunks, so memory use does not
 * grow with the input. Open files and paths are both fed through the same loop.
 */
#include "vorlane_modules/package/digest.hpp"

#include <vector>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"

namespace vorlane_modules::package {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

Result<Digest> digest(const ByteReader& read, std::uint64_t limit) {
  vorlane_model::crypto::Sha256 sha;
  std::vector<std::byte> buffer(vorlane_model::fs::kChunkSize);
  std::uint64_t total = 0;
  while (true) {
    auto got = read(buffer);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) break;
    // The total never exceeds the limit, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes counted, a chunk of 2 passes and a chunk of 3 is refused before it is hashed.
    if (*got > limit - total) return fail(kOversizeCode, "Размер модуля превышен");
    total += *got;
    sha.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), *got));
  }
  return Digest{total, sha.finish_hex()};
}

Result<Digest> digest_open_file(int fd, std::uint64_t limit) {
  return digest(
      [fd](std::span<std::byte> buffer) { return vorlane_model::fs::read_some(fd, buffer); },
      limit);
}

Result<Digest> hash_file(const std::filesystem::path& path) {
  auto file = vorlane_model::fs::open_read(path);
  if (!file) return fail(std::move(file).error());
  return digest_open_file(file->get(), kMaxArchiveBytes);
}

}  // namespace vorlane_modules::package
