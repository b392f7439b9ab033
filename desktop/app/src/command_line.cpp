#include "vorlane_desktop/shell/command_line.hpp"

namespace vorlane_desktop::shell {

EntryMode read_command_line(std::span<const std::string> arguments) {
  if (arguments.empty() || arguments[0] != kRestoreSwitch) return StartApplication{};
  if (arguments.size() < 2) return MissingRestoreArgument{kMissingProfileMessage};
  if (arguments.size() < 3) return MissingRestoreArgument{kMissingBackupMessage};
  // Built from the byte strings: no conversion, whatever their encoding.
  return RestoreProfile{std::filesystem::path(arguments[1]), std::filesystem::path(arguments[2])};
}

}  // namespace vorlane_desktop::shell
