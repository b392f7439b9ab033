#pragma once

#include <asio/awaitable.hpp>

#include "vorlane_desktop/dispatch/command_call.hpp"

namespace vorlane_desktop::core_update_commands {

// Command `cancel_core_update`: abandons the reviewed selection and the
// prepared update, if any, waiting for a running update step to end first.
// A prepared update's receipt becomes "cancelled"; when that write fails its
// error is the answer and the selection stays, but the pauses it held are
// released all the same. core_updater_unconfigured "В этой сборке не
// настроены ключи доверия обновлений Core" without a runtime.
[[nodiscard]] asio::awaitable<dispatch::CommandAnswer> cancel_core_update(
    dispatch::CommandContext& context, dispatch::CommandCall call);

}  // namespace vorlane_desktop::core_update_commands
