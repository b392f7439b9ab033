#pragma once

#include "vorlane_desktop/dispatch/body_table.hpp"

namespace vorlane_desktop::commands {

// The bodies of the library commands: search and articles, dictionaries and
// groups, jobs and maintenance, imports. Each reaches the engine through the
// desktop library service in the shared state (`service::DesktopServiceSlot`)
// and runs its engine work on the runtime's blocking pool.
void add_library_commands(dispatch::BodyTable& bodies);

}  // namespace vorlane_desktop::commands
