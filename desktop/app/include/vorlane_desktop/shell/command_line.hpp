#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vorlane_desktop::shell {

// What the process was started for, read from its raw arguments (the
// program path left out). Arguments are bytes: paths need not be UTF-8 and
// reach the restore unchanged.
struct StartApplication {};
struct RestoreProfile {
  std::filesystem::path profile;
  std::filesystem::path backup;
};
// Restore mode without one of its two paths; `message` goes to standard
// error and the process ends with status 101.
struct MissingRestoreArgument {
  std::string_view message;
};
using EntryMode = std::variant<StartApplication, RestoreProfile, MissingRestoreArgument>;

inline constexpr std::string_view kRestoreSwitch = "--restore-profile";
inline constexpr std::string_view kMissingProfileMessage = "Укажите текущий profile";
inline constexpr std::string_view kMissingBackupMessage = "Укажите совместимый backup";

// Only a first argument that is byte for byte the switch selects restore
// mode; the two paths follow it and later arguments are ignored.
[[nodiscard]] EntryMode read_command_line(std::span<const std::string> arguments);

}  // namespace vorlane_desktop::shell
