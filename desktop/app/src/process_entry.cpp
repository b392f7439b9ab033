/*
 * Chooses between the restore mode, a usage error and the application itself.
 */
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "vorlane_desktop/shell/command_line.hpp"
#include "vorlane_desktop/shell/restore_mode.hpp"
#include "vorlane_desktop/shell/run.hpp"

namespace vorlane_desktop {

int main(int argc, char** argv, const ProgramOptions& options) {
  // Raw bytes: the paths of the restore mode need not be UTF-8.
  std::vector<std::string> arguments(argv, argv + argc);
  // The reader expects the switch at index 0, so the program's name is cut off; with no arguments
  // at all the offset stays 0, within the empty span.
  const auto mode =
      shell::read_command_line(std::span(arguments).subspan(arguments.empty() ? 0 : 1));
  if (const auto* restore = std::get_if<shell::RestoreProfile>(&mode))
    return shell::run_restore_mode(*restore, std::cerr);
  if (const auto* missing = std::get_if<shell::MissingRestoreArgument>(&mode)) {
    std::cerr << missing->message << '\n';
    return shell::kExitUnusable;
  }
  // Declared `[[noreturn]]`, hence no status here.
  run(arguments, options);
}

}  // namespace vorlane_desktop
