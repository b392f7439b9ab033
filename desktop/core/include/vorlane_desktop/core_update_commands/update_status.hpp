#pragma once

#include <asio/awaitable.hpp>

#include "vorlane_desktop/dispatch/command_call.hpp"

namespace vorlane_desktop::core_update_commands {

// Command `core_update_status`: the running Core and whether this build
// updates itself, from the channel or from chosen files. Without a runtime
// the program's version and nothing configured; with one, the runtime's
// status on the blocking pool. No file is read and no lock taken.
[[nodiscard]] asio::awaitable<dispatch::CommandAnswer> core_update_status(
    dispatch::CommandContext& context, dispatch::CommandCall call);

}  // namespace vorlane_desktop::core_update_commands
