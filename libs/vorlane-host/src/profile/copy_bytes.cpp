/*
 * Copies one regular file into a newly created one and can hash the bytes on the way.
 * copy_new_file opens both ends and copy_bytes moves the data between their descriptors, after
 * which the source's mode is put on the copy. The copy's descriptor goes back to the caller still
 * open, and neither function flushes it.
 */
#include "copy_bytes.hpp"

#include <memory>
#include <span>
#include <string_view>

#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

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
    VORLANE_ASSIGN_OR_RETURN(std::size_t got,
                             vfs::read_some(in, std::span(buffer.get(), kCopyPiece)));
    if (got == 0) return total;
    // The view points into the shared thread buffer and holds only until the next read, so hashing
    // and writing both finish within this turn.
    std::string_view piece(reinterpret_cast<const char*>(buffer.get()), got);
    if (digest != nullptr) digest->update(piece);
    VORLANE_TRY(vfs::write_all(out, piece));
    total += got;
  }
}

vorlane_model::error::Result<CopiedFile> copy_new_file(const std::filesystem::path& source,
                                                       const std::filesystem::path& destination,
                                                       vorlane_model::crypto::Sha256* digest) {
  VORLANE_ASSIGN_OR_RETURN(
      auto in, vfs::open_regular_no_follow(source, {backup_invalid(), backup_invalid()}));
  VORLANE_ASSIGN_OR_RETURN(auto out, vfs::create_new(destination, 0600));
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t bytes, copy_bytes(in.fd.get(), out.get(), digest));
  // The mask drops the file type bits, so 0100644 becomes 0644. Setting the mode last keeps the
  // copy at 0600 while its content is still being written.
  VORLANE_TRY(vfs::as_result(vfs::file_system().fchmod(out.get(), in.mode & 07777)));
  return CopiedFile{std::move(out), bytes};
}

}  // namespace vorlane_host::profile_upgrade
