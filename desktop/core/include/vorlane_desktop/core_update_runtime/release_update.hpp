#pragma once

#include <memory>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_updater/endpoint.hpp"
#include "vorlane_updater/updater.hpp"

namespace vorlane_desktop::core_update_runtime {

// The updater configured for one signed release and the endpoint's offer,
// already found equal to the descriptor's `updater`: what downloads,
// verifies and installs that release.
struct ReleaseUpdate {
  std::shared_ptr<const vorlane_updater::Updater> updater;
  vorlane_updater::EndpointUpdate offer;
};

// Any failure of the updater's signature check, its own error dropped:
// core_signature_invalid "Подпись установочного файла Core не подтверждена".
[[nodiscard]] vorlane_model::error::AppError updater_signature_error(
    const vorlane_model::error::AppError& updater_error);

}  // namespace vorlane_desktop::core_update_runtime
