/*
 * Creates a copy of one regular file, streaming its bytes through an optional digest, and hands
 * back the open descriptor with the byte count. On failure the descriptors close, but a partly
 * written destination stays for the caller to remove.
 */
#include "copy_new_file.hpp"

#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/copy_bytes.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

vorlane_model::error::Result<CopiedFile> copy_new_file(const std::filesystem::path& source,
                                                       const std::filesystem::path& destination,
                                                       vorlane_model::crypto::Sha256* digest) {
  VORLANE_ASSIGN_OR_RETURN(
      auto in, vfs::open_regular_no_follow(source, {backup_invalid(), backup_invalid()}));
  VORLANE_ASSIGN_OR_RETURN(auto out, vfs::create_new(destination, 0600));
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t bytes, vfs::copy_bytes(in.fd.get(), out.get(), digest));
  // fchmod is not subject to the umask, so a source mode of 0100755 gives exactly 0755.
  VORLANE_TRY(vfs::as_result(vfs::file_system().fchmod(out.get(), in.mode & 07777)));
  return CopiedFile{std::move(out), bytes};
}

}  // namespace vorlane_host::profile_upgrade
