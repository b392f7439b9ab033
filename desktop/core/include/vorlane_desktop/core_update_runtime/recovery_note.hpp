#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorlane_desktop::core_update_runtime {

// The note's name in the recovery folder.
inline constexpr std::string_view kRecoveryNoteName = "RECOVERY.txt";

// What a person going back by hand needs to know of one prepared update.
struct RecoveryNote {
  std::string installed_version;   // as the installed build's descriptor writes it
  std::filesystem::path artifact;  // the installed build's cached artefact
  std::string artifact_sha256;     // as its descriptor names it
  std::filesystem::path backup;    // the profile backup's folder
};

// The UTF-8 text of RECOVERY.txt: the installed version, the cached
// artefact with its SHA-256 and the profile backup, then how to go back on
// this platform (the `current` link, or the previous archive unpacked) and
// how to restore the profile. Paths as they are, without quoting.
[[nodiscard]] std::string recovery_note_text(const RecoveryNote& note);

}  // namespace vorlane_desktop::core_update_runtime
