#pragma once

#include <functional>
#include <memory>

#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host {
class Host;
namespace library {
class LibraryService;
}
}  // namespace vorlane_host

namespace vorlane_desktop::commands {

// How the working-folder, link and host-information commands borrow the
// open engine and its article reader from the desktop library service. The
// program registers one in the shared state that reads that service's slot
// (each handle shares the service's ownership, so a closed slot never pulls
// the engine from under a running call) and answers `core_profile_closed`
// while the slot is closed or empty, exactly as the library commands do.
struct LibraryAccess {
  std::function<vorlane_model::error::Result<std::shared_ptr<vorlane_host::Host>>()> engine;
  std::function<
      vorlane_model::error::Result<std::shared_ptr<const vorlane_host::library::LibraryService>>()>
      articles;
};

// The engine through the registered access; without one the profile counts
// as closed.
[[nodiscard]] vorlane_model::error::Result<std::shared_ptr<vorlane_host::Host>> borrow_engine(
    const app::SharedState& state);
[[nodiscard]] vorlane_model::error::Result<
    std::shared_ptr<const vorlane_host::library::LibraryService>>
borrow_articles(const app::SharedState& state);

}  // namespace vorlane_desktop::commands
