#pragma once

#include <memory>

#include "vorlane_desktop/commands/library_access.hpp"
#include "vorlane_desktop/dispatch/body_table.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"

namespace vorlane_desktop::commands {

// The bodies of the library commands: search and articles, dictionaries and
// groups, jobs and maintenance, imports. Each reaches the engine through the
// desktop library service in the shared state (`service::DesktopServiceSlot`)
// and runs its engine work on the runtime's blocking pool.
void add_library_commands(dispatch::BodyTable& bodies);

// The access through which the other commands borrow the engine and the
// article reader: both read this slot, so they answer core_profile_closed
// exactly when the library commands do, and each handle keeps the whole
// service alive as the library commands' own handles do.
[[nodiscard]] LibraryAccess library_access(std::shared_ptr<const service::DesktopServiceSlot> slot);

}  // namespace vorlane_desktop::commands
