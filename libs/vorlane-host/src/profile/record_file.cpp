#include "vorlane_host/profile/record_file.hpp"

#include <array>
#include <span>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

vorlane_model::error::Result<std::string> read_record_file(const std::filesystem::path& path,
                                                           std::size_t limit) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::open_read(path));
  std::string text;
  std::array<std::byte, 64 * 1024> buffer{};
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(std::size_t got, vfs::read_some(fd.get(), std::span(buffer)));
    if (got == 0) return text;
    if (got > limit - text.size())
      return vorlane_model::error::fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
    text.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
}

}  // namespace vorlane_host::profile_upgrade
