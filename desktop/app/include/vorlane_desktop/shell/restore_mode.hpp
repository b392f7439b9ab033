#pragma once

#include <ostream>

#include "vorlane_desktop/shell/command_line.hpp"

namespace vorlane_desktop::shell {

// The exit statuses of the process.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
// Restore mode without its arguments, or an application that cannot be
// built.
inline constexpr int kExitUnusable = 101;

// Restores the profile from the backup and answers the exit status: 0 and
// nothing printed on success, else 1 after the error's text form ("code:
// message") and a line feed on `err`. Never starts the window framework.
[[nodiscard]] int run_restore_mode(const RestoreProfile& paths, std::ostream& err);

}  // namespace vorlane_desktop::shell
