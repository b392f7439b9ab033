#pragma once

#include <memory>
#include <utility>

#include "vorlane_desktop/service_slot/service_slot.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::service_slot {

// The library commands' answer while the desktop library service is closed.
vorlane_model::error::AppError core_profile_closed();
// The module panel commands' answer without a module UI host.
vorlane_model::error::AppError module_ui_unconfigured();
// The module management commands' answer without a module operations service.
vorlane_model::error::AppError module_operations_unconfigured();

// The slot's service, or `empty` (built only when needed) once it is closed.
template <class S, class MakeError>
[[nodiscard]] vorlane_model::error::Result<std::shared_ptr<S>> require(
    const ServiceSlot<std::shared_ptr<S>>& slot, MakeError&& empty) {
  auto service = slot.get();
  if (!service) return std::unexpected(std::forward<MakeError>(empty)());
  return std::move(*service);
}

}  // namespace vorlane_desktop::service_slot
