#pragma once

#include <asio/awaitable.hpp>

#include "vorlane_desktop/dispatch/command_call.hpp"

namespace vorlane_desktop::core_update_commands {

// The reviewed update route, used when this build does not take its
// releases from the channel: plan from two chosen descriptors, prepare the
// reviewed plan, install the prepared update. Each answers
// core_updater_unconfigured "В этой сборке не настроены ключи доверия
// обновлений Core" without a runtime.

// The titles and the filter of the two descriptor dialogs.
inline constexpr const char* kCandidateDialogTitle = "Descriptor нового Core";
inline constexpr const char* kInstalledDialogTitle =
    "Descriptor установленного Core для recovery cache";
inline constexpr const char* kDescriptorFilterName = "Подписанный descriptor";

// Command `plan_core_update`: with the channel on, core_update_online
// "Основа обновляется через канал QA" before any dialog. Otherwise the
// candidate's descriptor and the installed build's are asked for, one
// dialog each; a cancelled dialog answers null and changes nothing. Then
// the runtime's planning; its review (token and plan) is the answer.
[[nodiscard]] asio::awaitable<dispatch::CommandAnswer> plan_core_update(
    dispatch::CommandContext& context, dispatch::CommandCall call);

// Command `prepare_core_update` (data: the review's token): the runtime's
// preparation; the answer names the receipt and the profile backup.
[[nodiscard]] asio::awaitable<dispatch::CommandAnswer> prepare_core_update(
    dispatch::CommandContext& context, dispatch::CommandCall call);

// Command `install_core_update` (data: the receipt id): installs the
// prepared update and restarts into the new build; the page reads an
// answer only when it failed.
[[nodiscard]] asio::awaitable<dispatch::CommandAnswer> install_core_update(
    dispatch::CommandContext& context, dispatch::CommandCall call);

}  // namespace vorlane_desktop::core_update_commands
