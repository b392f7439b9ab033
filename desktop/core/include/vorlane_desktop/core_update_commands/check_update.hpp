#pragma once

#include <asio/awaitable.hpp>

#include "vorlane_desktop/dispatch/command_call.hpp"

namespace vorlane_desktop::core_update_commands {

// Command `check_core_update`: the version of a newer release the channel
// offers and the candidate rules accept, or null. The check runs on the
// blocking pool within the settings' deadline and takes none of the
// runtime's locks, so it may run beside a step. Without a runtime:
// core_updater_unconfigured.
[[nodiscard]] asio::awaitable<dispatch::CommandAnswer> check_core_update(
    dispatch::CommandContext& context, dispatch::CommandCall call);

}  // namespace vorlane_desktop::core_update_commands
