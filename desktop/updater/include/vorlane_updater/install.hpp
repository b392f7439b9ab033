#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_updater/layout.hpp"

namespace vorlane_updater {

// Bounds on what one release archive may unpack to.
struct ArchiveLimits {
  std::uint64_t max_total_bytes = std::uint64_t{4} << 30;  // all files together
  std::uint64_t max_file_bytes = std::uint64_t{2} << 30;   // one file
  std::uint64_t max_entries = 100'000;
  std::uint64_t max_name_bytes = 4096;  // one entry name
};

struct InstallRequest {
  std::filesystem::path archive;  // a verified .tar.gz
  std::string version;            // the release's version text
  std::string artifact_sha256;    // 64 lower-case hex digits of the archive
  ArchiveLimits limits;
};

// What an installation did: the version folder it made current and, when a
// step after the switch failed (the root's flush after the new `current`,
// the removal of unlinked folders), that step's error. The build is
// installed all the same: `current` names it and a restart starts it, so
// the caller treats this as success with a warning.
struct Installed {
  std::string folder;
  std::optional<vorlane_model::error::AppError> left_behind;
};

// Installs a release archive into `layout` and makes it current, holding
// the layout's install lock (`lock_installations`) throughout, so a second
// installer in another process waits rather than clears this one's folders:
//  1. unpacks it with libarchive into versions/.tmp-XXXXXX: only folders and
//     regular files, relative names without "." or ".." parts, modes 0755 or
//     0644 (folders 0755), within the limits; bin/vorlane must be an
//     executable file; every file and folder is flushed; step
//     "core.install.extracted";
//  2. renames it, never replacing, to versions/<version>+<12 hex>; flushes
//     versions/; step "core.install.placed";
//  3. points `previous` at what `current` named, then `current` at the new
//     folder, each by a new link renamed over the old one, the root flushed
//     after each; steps "core.install.previous" and "core.install.switched";
//  4. removes the folders of versions/ that neither link names.
// Every step goes through the fs seam. On a failure before the switch the
// temporary and the placed folder are removed and `current` is unchanged;
// at every point `current` names a whole build. Once `current` names the
// new folder, a later failure is the answer's `left_behind`, not an error.
// Errors: archive_error() for a refused archive, the file-system error of a
// failed call otherwise.
[[nodiscard]] vorlane_model::error::Result<Installed> install_archive(
    const Layout& layout, const InstallRequest& request);

// Step 4 alone, under the install lock, for a start after an installation
// that was cut short.
[[nodiscard]] vorlane_model::error::Result<void> remove_unlinked_versions(const Layout& layout);

}  // namespace vorlane_updater
