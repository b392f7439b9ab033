/*
 * Accepts an origin only if some lease of the session has that entry open, scanning the leases
 * under data_mutex; a session without leases is refused.
 */
#include "vorlane_desktop/module_service/require_origin.hpp"

#include "vorlane_desktop/module_service/host_errors.hpp"

namespace vorlane_desktop::module_service {

vorlane_model::error::Result<void> require_origin(UiSession& session,
                                                  const vorlane_model::entry::EntryRef& origin) {
  std::lock_guard lock(session.data_mutex);
  for (const auto& [lease, opened] : session.data.leases) {
    if (opened == origin) return {};
  }
  return std::unexpected(bad("module_lease_invalid"));
}

}  // namespace vorlane_desktop::module_service
