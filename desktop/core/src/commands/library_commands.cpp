/*
 * Registers the search, dictionary, job and import commands of the library in one table, and gives
 * their bodies one way to get from the shared state and a request's API version to the service.
 */
#include "vorlane_desktop/commands/library_commands.hpp"

#include "library_call.hpp"

namespace vorlane_desktop::commands {

namespace detail {

Result<std::shared_ptr<DesktopService>> library_service(dispatch::CommandContext& context,
                                                        std::uint32_t api_version,
                                                        VersionCheck check) {
  // Stands in when the state holds no slot, so a missing slot is handled by open_library_call just
  // like a default-constructed one.
  static const service::DesktopServiceSlot kNeverOpened;
  auto slot = context.state.find<service::DesktopServiceSlot>();
  return open_library_call(api_version, check, slot ? *slot : kNeverOpened);
}

}  // namespace detail

void add_library_commands(dispatch::BodyTable& bodies) {
  detail::add_search_commands(bodies);
  detail::add_dictionary_commands(bodies);
  detail::add_job_commands(bodies);
  detail::add_import_commands(bodies);
}

}  // namespace vorlane_desktop::commands
