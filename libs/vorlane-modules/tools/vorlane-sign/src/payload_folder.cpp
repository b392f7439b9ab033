#include "vorlane_sign/payload_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/sys_result.hpp"

namespace vorlane_sign {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_modules::package::PayloadSource;

namespace {

Result<void> walk(const std::filesystem::path& folder, const std::string& prefix,
                  std::vector<PayloadSource>& found) {
  VORLANE_ASSIGN_OR_RETURN(auto entries, vfs::list_folder(folder));
  for (const auto& entry : entries) {
    const auto path = folder / entry.name;
    VORLANE_ASSIGN_OR_RETURN(const auto info, vfs::as_result(vfs::file_system().lstat(path)));
    const std::string name = prefix + entry.name;
    if (S_ISDIR(info.st_mode)) {
      VORLANE_TRY(walk(path, name + "/", found));
    } else if (S_ISREG(info.st_mode)) {
      found.push_back({name, path, (info.st_mode & 0111) != 0});
    } else {
      return fail(
          "sign_payload_invalid",
          "A package carries plain files only, not this link or special file: " + path.string());
    }
  }
  return {};
}

}  // namespace

Result<std::vector<PayloadSource>> list_payload(const std::filesystem::path& folder) {
  std::vector<PayloadSource> found;
  VORLANE_TRY(walk(folder, "payload/", found));
  std::ranges::sort(found, {}, &PayloadSource::path);
  return found;
}

}  // namespace vorlane_sign
