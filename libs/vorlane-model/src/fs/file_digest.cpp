/*
 * Computes the SHA-256 of a file's content as hex text, piece by piece, so that memory use does
 * not grow with the file.
 */
#include "vorlane_model/fs/file_digest.hpp"

#include <memory>
#include <span>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

// Hashing begins at the descriptor's current offset and moves it to the end of the file.
Result<std::string> fd_sha256(int fd, const vorlane_model::import::CancelToken* token) {
  auto buffer = std::make_unique<std::byte[]>(kChunkSize);
  vorlane_model::crypto::Sha256 digest;
  while (true) {
    // Asked before each read, so a cancel waits for one chunk at most; a null token turns the
    // check off.
    if (token != nullptr) VORLANE_TRY(token->check());
    VORLANE_ASSIGN_OR_RETURN(std::size_t got,
                             read_some(fd, std::span<std::byte>(buffer.get(), kChunkSize)));
    if (got == 0) break;
    digest.update(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.get()), got));
  }
  return digest.finish_hex();
}

Result<std::string> file_sha256(const std::filesystem::path& path,
                                const vorlane_model::import::CancelToken* token) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, open_read(path));
  return fd_sha256(fd.get(), token);
}

}  // namespace vorlane_model::fs
