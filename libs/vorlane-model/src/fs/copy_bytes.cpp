#include "vorlane_model/fs/copy_bytes.hpp"

#include <memory>
#include <span>
#include <string_view>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_model::fs {

namespace {

// Copies move bigger pieces than hashing reads: fewer calls, the same bytes.
constexpr std::size_t kCopyPiece = 1024 * 1024;

}  // namespace

vorlane_model::error::Result<std::uint64_t> copy_bytes(int in, int out,
                                                       vorlane_model::crypto::Sha256* digest) {
  // One buffer a thread: a tree of small files would otherwise ask for a
  // fresh megabyte for each.
  thread_local const auto buffer = std::make_unique<std::byte[]>(kCopyPiece);
  std::uint64_t total = 0;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(std::size_t got, read_some(in, std::span(buffer.get(), kCopyPiece)));
    if (got == 0) return total;
    std::string_view piece(reinterpret_cast<const char*>(buffer.get()), got);
    if (digest != nullptr) digest->update(piece);
    VORLANE_TRY(write_all(out, piece));
    total += got;
  }
}

}  // namespace vorlane_model::fs
