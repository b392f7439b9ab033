/*
 * Reports a failed start-up on the stream, for one error code also in a dialog, then requests the
 * exit.
 */
#include "vorlane_desktop/shell/startup_failure.hpp"

namespace vorlane_desktop::shell {

void report_startup_failure(app::Framework& framework, const vorlane_model::error::AppError& error,
                            std::ostream& err) {
  // Flushed now, so the text is out before a dialog waits.
  err << kStartupFailurePrefix << error.text() << '\n' << std::flush;
  if (error.code == kWorkingFolderUnavailable)
    framework.show_message(app::MessageLevel::error, kDialogTitle, error.message);
  framework.request_exit(1);
}

}  // namespace vorlane_desktop::shell
