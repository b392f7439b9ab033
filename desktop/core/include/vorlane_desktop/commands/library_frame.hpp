#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "vorlane_desktop/service_slot/service_slot.hpp"
#include "vorlane_desktop/service_slot/slot_errors.hpp"
#include "vorlane_model/api/api_version.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::commands {

// Where a library command's API version is tested: by the command, before it
// takes the desktop library service, or by the service (or engine) itself,
// after the slot. The order decides which error a call gets when both the
// version and the slot are wrong.
enum class VersionCheck { before_slot, by_service };

// The library commands whose version the service or engine tests; every
// other library command tests it before the slot.
inline constexpr std::array<std::string_view, 5> kServiceChecksVersion = {
    "search_entries", "start_import", "list_dictionaries", "list_groups", "list_jobs"};

[[nodiscard]] constexpr VersionCheck version_check_of(std::string_view command) {
  for (auto name : kServiceChecksVersion) {
    if (name == command) return VersionCheck::by_service;
  }
  return VersionCheck::before_slot;
}

// The common opening of a library command: the version test where the
// command makes it, then the service from its slot (`core_profile_closed`
// while the profile is closed). The handle keeps the service alive for the
// whole call even if the slot is closed meanwhile.
template <class S>
[[nodiscard]] vorlane_model::error::Result<std::shared_ptr<S>> open_library_call(
    std::uint32_t api_version, VersionCheck check,
    const service_slot::ServiceSlot<std::shared_ptr<S>>& slot) {
  if (check == VersionCheck::before_slot) {
    auto accepted = vorlane_model::api::require_api_version(api_version);
    if (!accepted) return std::unexpected(std::move(accepted).error());
  }
  return service_slot::require(slot, service_slot::core_profile_closed);
}

}  // namespace vorlane_desktop::commands
