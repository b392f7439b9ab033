#include "vorlane_updater/relaunch.hpp"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace vorlane_updater {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

Result<void> relaunch(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The seam opens everything close-on-exec already; this covers what a
  // library opened on its own, so the locks of this run are free for the
  // next one.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    return fail(AppError::from_errno(errno));
  }
  ::execv(argv[0], argv.data());
  return fail(AppError::from_errno(errno));
}

}  // namespace vorlane_updater
