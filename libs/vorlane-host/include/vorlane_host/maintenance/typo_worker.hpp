#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_host {
class Inner;
}

namespace vorlane_host::maintenance {

// The longest the typo thread sleeps between two refreshes.
inline constexpr std::chrono::seconds kTypoRefreshInterval{15};

// Starts the thread "vorlane-typos": while writes are not paused it brings
// the typo index in line with the active generation (the refresh's own token
// sits in `Inner::typo_refresh` meanwhile), then waits up to 15 s for a wake,
// until `stop` is cancelled. None when the thread cannot be started; the
// engine then runs without typo refreshes.
[[nodiscard]] std::optional<std::jthread> start_typo_worker(
    std::shared_ptr<Inner> inner, vorlane_model::import::CancelToken stop);

}  // namespace vorlane_host::maintenance
