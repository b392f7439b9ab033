#include "vorlane_host/maintenance/typo_worker.hpp"

#include <pthread.h>

#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "vorlane_host/host/inner.hpp"

namespace vorlane_host::maintenance {

using vorlane_model::import::CancelToken;

namespace {

bool writes_paused(Inner& inner) {
  std::lock_guard lock(inner.writer_mutex);
  return inner.writes_paused;
}

// Installs the refresh token and copies the snapshot; none when the thread
// was told to stop meanwhile.
std::optional<vorlane_storage::catalog::CatalogSnapshot> begin_refresh(Inner& inner,
                                                                       const CancelToken& stop,
                                                                       const CancelToken& refresh) {
  std::shared_lock snapshot(inner.snapshot_mutex);
  std::lock_guard slot(inner.typo_refresh_mutex);
  if (stop.is_cancelled()) return std::nullopt;
  inner.typo_refresh = refresh;
  return inner.snapshot;
}

void typo_loop(const std::shared_ptr<Inner>& inner, const CancelToken& stop) {
  while (!stop.is_cancelled()) {
    if (!writes_paused(*inner)) {
      CancelToken refresh;
      auto copy = begin_refresh(*inner, stop, refresh);
      if (!copy) return;
      // A failed or cancelled refresh is tried again at the next wake.
      (void)inner->search_index->refresh_typo_index(*copy, refresh);
      std::lock_guard slot(inner->typo_refresh_mutex);
      inner->typo_refresh.reset();
    }
    (void)inner->typo_wake->receive_for(kTypoRefreshInterval);
  }
}

}  // namespace

std::optional<std::jthread> start_typo_worker(std::shared_ptr<Inner> inner, CancelToken stop) {
  try {
    std::jthread thread([inner = std::move(inner), stop = std::move(stop)] {
      // Named from inside: naming another thread makes glibc open its
      // "comm" file without close-on-exec.
      pthread_setname_np(pthread_self(), "vorlane-typos");
      typo_loop(inner, stop);
    });
    return thread;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace vorlane_host::maintenance
