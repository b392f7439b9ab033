// A release archive given to the updater's installer. Whatever the bytes,
// `current` names a whole build afterwards (bin/vorlane an executable
// file) and no temporary folder is left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "memory_file.hpp"
#include "vorlane_updater/install.hpp"
#include "vorlane_updater/layout.hpp"

namespace {

// One layout for the run, in memory where /dev/shm exists (installs flush
// every file), removed when the run ends.
class RunLayout {
 public:
  // Lays out a finished build with `current` pointing at it, so whole_current already holds before
  // the first input and a refused archive still has a whole build to leave in place.
  RunLayout() {
    const std::filesystem::path shm = "/dev/shm";
    const auto base = std::filesystem::exists(shm) ? shm : std::filesystem::temp_directory_path();
    // The process id keeps fuzzers that run side by side out of each other's folders.
    root_ = base / ("vorlane-fuzz-core-artifact-" + std::to_string(::getpid()));
    const auto build = root_ / "versions/0.0.1+000000000000";
    std::filesystem::create_directories(build / "bin");
    std::ofstream(build / "bin/vorlane") << "#!/bin/sh\n";
    // A file made by ofstream has no execute bits, and whole_current wants exactly 0755.
    std::filesystem::permissions(build / "bin/vorlane", std::filesystem::perms(0755));
    // The target is relative, so it resolves from the folder that holds the link.
    std::filesystem::create_symlink("versions/0.0.1+000000000000", root_ / "current");
  }
  ~RunLayout() {
    // With an error code remove_all reports failure instead of throwing, which in a destructor
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  RunLayout(const RunLayout&) = delete;
  RunLayout& operator=(const RunLayout&) = delete;

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

std::filesystem::path layout_root() {
  static const RunLayout layout;
  return layout.root();
}

// lstat follows `current` on the way but not the last name, so a symlink in place of the binary
// fails. The mask includes the setuid, setgid and sticky bits: 04755 is refused as well.
bool whole_current(const std::filesystem::path& root) {
  struct stat info {};
  return ::lstat((root / "current/bin/vorlane").c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & 07777) == 0755;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Counts inputs across calls. The layout is shared and the digest below is fixed, so the version
  // alone tells installs apart: 1.0.1, then 1.0.2.
  static std::uint64_t run = 0;
  const auto root = layout_root();
  // Must outlive the install, because the request names the archive by this object's descriptor
  // number.
  const vorlane_fuzz::MemoryFile archive(
      std::string_view(reinterpret_cast<const char*>(data), size));
  vorlane_updater::InstallRequest request;
  request.archive = "/proc/self/fd/" + std::to_string(archive.fd());
  request.version = "1.0." + std::to_string(++run);
  request.artifact_sha256 = std::string(64, 'a');
  // Both byte limits are 1 MiB (1 << 20), so a single file may use up the whole total.
  request.limits = {.max_total_bytes = 1 << 20,
                    .max_file_bytes = 1 << 20,
                    .max_entries = 256,
                    .max_name_bytes = 4096};
  const auto layout = vorlane_updater::Layout::at_root(root);
  VORLANE_FUZZ_CHECK(layout.has_value());
  (void)vorlane_updater::install_archive(*layout, request);
  // The install's result is dropped on purpose: this check and the next must hold after success
  // and refusal alike.
  VORLANE_FUZZ_CHECK(whole_current(root));
  for (const auto& entry : std::filesystem::directory_iterator(root / "versions")) {
    VORLANE_FUZZ_CHECK(!entry.path().filename().string().starts_with(".tmp-"));
  }
  return 0;
}
