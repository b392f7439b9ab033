#include "vorlane_desktop/commands/library_commands.hpp"

#include "library_call.hpp"
#include "vorlane_desktop/service_slot/slot_errors.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::commands {

using vorlane_model::error::Result;

namespace detail {

Result<std::shared_ptr<DesktopService>> library_service(dispatch::CommandContext& context,
                                                        std::uint32_t api_version,
                                                        VersionCheck check) {
  static const service::DesktopServiceSlot kNeverOpened;
  auto slot = context.state.find<service::DesktopServiceSlot>();
  return open_library_call(api_version, check, slot ? *slot : kNeverOpened);
}

}  // namespace detail

LibraryAccess library_access(std::shared_ptr<const service::DesktopServiceSlot> slot) {
  LibraryAccess access;
  access.engine = [slot]() -> Result<std::shared_ptr<vorlane_host::Host>> {
    VORLANE_ASSIGN_OR_RETURN(auto service,
                             service_slot::require(*slot, service_slot::core_profile_closed));
    return std::shared_ptr<vorlane_host::Host>(service, &service->host());
  };
  access.articles =
      [slot]() -> Result<std::shared_ptr<const vorlane_host::library::LibraryService>> {
    VORLANE_ASSIGN_OR_RETURN(auto service,
                             service_slot::require(*slot, service_slot::core_profile_closed));
    return std::shared_ptr<const vorlane_host::library::LibraryService>(service,
                                                                        &service->articles());
  };
  return access;
}

void add_library_commands(dispatch::BodyTable& bodies) {
  detail::add_search_commands(bodies);
  detail::add_dictionary_commands(bodies);
  detail::add_job_commands(bodies);
  detail::add_import_commands(bodies);
}

}  // namespace vorlane_desktop::commands
