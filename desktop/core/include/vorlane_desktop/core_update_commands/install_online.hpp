#pragma once

#include <asio/awaitable.hpp>

#include "vorlane_desktop/dispatch/command_call.hpp"

namespace vorlane_desktop::core_update_commands {

// Command `install_online_core_update` with the version the page offered:
// installs the channel's newest release when it is still that version and
// restarts the program (core_update_runtime::install_online). The reply
// data is null when the channel offers nothing newer, the channel's version
// when it now offers another one. core_updater_unconfigured "В этой сборке
// не настроены ключи доверия обновлений Core" without a runtime.
[[nodiscard]] asio::awaitable<dispatch::CommandAnswer> install_online_core_update(
    dispatch::CommandContext& context, dispatch::CommandCall call);

}  // namespace vorlane_desktop::core_update_commands
