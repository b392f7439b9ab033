#pragma once

#include <chrono>

#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"

namespace vorlane_desktop::core_update_runtime {

// How long close_profile waits for the last user of the engine, and how
// often it looks.
inline constexpr std::chrono::seconds kProfileCloseWait{5};
inline constexpr std::chrono::milliseconds kProfileClosePoll{50};

// Lets go of the profile before an installation: closes, in this order,
// the module operations, the module UI host, the article-resource server
// and the library service slots (their commands then answer as while
// empty; nothing puts them back), then takes the profile the way the
// start-up does, once the engine's last user let go of it. The answer holds
// the profile's locks, so nothing opens it while the installer runs.
// While the profile is still in use it looks again every 50 ms, without
// holding a thread, for 5 s; then, or on any other failure,
// core_profile_close_failed "Не удалось подтвердить закрытие профиля.
// Перезапустите Core." and the slots stay closed.
[[nodiscard]] asio::awaitable<
    vorlane_model::error::Result<vorlane_host::profile_upgrade::PreparedProfile>>
close_profile(app::SharedState& state, const CoreUpdateRuntime& runtime);

}  // namespace vorlane_desktop::core_update_runtime
