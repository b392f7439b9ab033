#pragma once

#include <ostream>
#include <string_view>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::shell {

inline constexpr std::string_view kStartupFailurePrefix = "Не удалось открыть Vorlane: ";
inline constexpr std::string_view kDialogTitle = "Vorlane";
// The one failure the user can mend by hand (a disk to plug in, access to
// restore), so it also gets a dialog: the process has no window yet.
inline constexpr std::string_view kWorkingFolderUnavailable = "working_folder_unavailable";

// Ends a start-up that failed: "Не удалось открыть Vorlane: " with the
// error's text form on `err`; for `working_folder_unavailable` an error
// dialog titled "Vorlane" with the message, waited for; then the exit with
// status 1. Runs on the start-up thread.
void report_startup_failure(app::Framework& framework, const vorlane_model::error::AppError& error,
                            std::ostream& err);

}  // namespace vorlane_desktop::shell
