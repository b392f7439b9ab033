#pragma once

#include "vorlane_model/error/app_error.hpp"

// The errors the updater answers with. Callers see the program-level codes
// only; the cause (a libarchive message, an errno) is never shown.
namespace vorlane_updater {

// A program outside the versioned layout, or a key or endpoint that cannot
// be used: there is no updater.
[[nodiscard]] vorlane_model::error::AppError unconfigured_error();

// The endpoint document cannot be read as the updater's answer.
[[nodiscard]] vorlane_model::error::AppError endpoint_error();

// A minisign signature that does not verify under the build's key.
[[nodiscard]] vorlane_model::error::AppError signature_error();

// A release archive that is refused or cannot be laid out.
[[nodiscard]] vorlane_model::error::AppError archive_error();

}  // namespace vorlane_updater
