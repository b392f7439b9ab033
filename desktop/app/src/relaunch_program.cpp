/*
 * Picks between the platform's plain relaunch and the updater's, by whether the running program
 * lies in an updater layout.
 */
#include "vorlane_desktop/shell/relaunch_program.hpp"

#include "vorlane_desktop_platform/app/application.hpp"
#include "vorlane_updater/layout.hpp"
#include "vorlane_updater/relaunch.hpp"

namespace vorlane_desktop::shell {

vorlane_model::error::Result<void> relaunch_program(const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& running) {
  auto layout = vorlane_updater::Layout::of_program(running);
  if (!layout || arguments.empty()) return platform::relaunch(arguments);
  // The program's own name is left out here; the empty check above keeps `begin() + 1` valid.
  return vorlane_updater::relaunch(layout->current_program(),
                                   {arguments.begin() + 1, arguments.end()});
}

}  // namespace vorlane_desktop::shell
