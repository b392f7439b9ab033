/*
 * Borrows the engine or the article service through the `LibraryAccess` in the shared state.
 */
#include "vorlane_desktop/commands/library_access.hpp"

#include "vorlane_desktop/service_slot/slot_errors.hpp"

namespace vorlane_desktop::commands {

vorlane_model::error::Result<std::shared_ptr<vorlane_host::Host>> borrow_engine(
    const app::SharedState& state) {
  auto access = state.find<LibraryAccess>();
  // An unregistered access and an unset function give the same error as a closed profile, so
  // callers handle one case.
  if (!access || !access->engine) return std::unexpected(service_slot::core_profile_closed());
  return access->engine();
}

vorlane_model::error::Result<std::shared_ptr<const vorlane_host::library::LibraryService>>
borrow_articles(const app::SharedState& state) {
  auto access = state.find<LibraryAccess>();
  if (!access || !access->articles) return std::unexpected(service_slot::core_profile_closed());
  return access->articles();
}

}  // namespace vorlane_desktop::commands
