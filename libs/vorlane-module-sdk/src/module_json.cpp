/*
 * Reads a module's metadata file under a fixed size limit, and gives pipe readers a wait that can
 * be interrupted. The two functions share nothing: the first hands back raw bytes for hashing and
 * parsing, the second runs before a read that could otherwise block for as long as the peer stays
 * quiet.
 */
#include "vorlane_module_sdk/protocol/module_json.hpp"

#include <poll.h>

#include <array>
#include <cerrno>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_module_sdk::protocol {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

Result<std::string> read_module_json(const std::filesystem::path& root) {
  const vorlane_model::fs::NotRegularErrors refusals{
      vorlane_model::error::AppError::from_io_kind(vorlane_model::error::IoErrorKind::invalid_data),
      vorlane_model::error::AppError::from_io_kind(
          vorlane_model::error::IoErrorKind::invalid_data)};
  VORLANE_ASSIGN_OR_RETURN(
      auto file, vorlane_model::fs::open_regular_no_follow(root / "module.json", refusals));
  if (file.size > kMaxModuleJsonBytes) {
    return fail("module_manifest_invalid", "Метаданные модуля слишком велики");
  }
  std::string bytes;
  std::array<std::byte, 65536> chunk{};
  for (;;) {
    VORLANE_ASSIGN_OR_RETURN(const std::size_t got,
                             vorlane_model::fs::read_some(file.fd.get(), chunk));
    if (got == 0) break;
    // The size seen at opening is out of date if the file grows meanwhile, so the limit is checked
    // again before each piece is kept.
    if (bytes.size() + got > kMaxModuleJsonBytes) {
      return fail("module_manifest_invalid", "Метаданные модуля слишком велики");
    }
    bytes.append(reinterpret_cast<const char*>(chunk.data()), got);
  }
  return bytes;
}

Result<void> wait_readable(int fd, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load()) return fail("worker_reader_stopped", "Чтение worker остановлено");
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, 100);
    // A poll failure other than EINTR also ends the wait as success, which leaves the error to the
    // read that follows.
    if (ready > 0 || (ready < 0 && errno != EINTR)) return {};
  }
}

}  // namespace vorlane_module_sdk::protocol
