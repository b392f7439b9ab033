#pragma once

#include <asio/awaitable.hpp>

#include "vorlane_desktop/dispatch/command_call.hpp"

namespace vorlane_desktop::core_update_commands {

// Command `confirm_core_health`, sent once by the page after its start-up
// load: a new build that has not been confirmed yet ("booting") becomes
// "healthy". Without a runtime it succeeds and does nothing. It writes the
// receipt under the runtime's step lock, as every writer of the receipt
// does, on the blocking pool.
[[nodiscard]] asio::awaitable<dispatch::CommandAnswer> confirm_core_health(
    dispatch::CommandContext& context, dispatch::CommandCall call);

}  // namespace vorlane_desktop::core_update_commands
