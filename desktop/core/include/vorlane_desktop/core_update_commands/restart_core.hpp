#pragma once

#include <asio/awaitable.hpp>

#include "vorlane_desktop/dispatch/command_call.hpp"

namespace vorlane_desktop::core_update_commands {

// Command `restart_core`: asks the window framework to start the program
// again (after the working folder moved, or when an installation left the
// profile closed). The process ends, so the page never reads the null
// reply; only a refused version is answered with its error.
[[nodiscard]] asio::awaitable<dispatch::CommandAnswer> restart_core(
    dispatch::CommandContext& context, dispatch::CommandCall call);

}  // namespace vorlane_desktop::core_update_commands
