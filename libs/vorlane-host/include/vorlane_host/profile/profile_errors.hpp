#pragma once

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// The fixed errors of the profile lifecycle. Callers and the page act on the
// codes; the messages are what the user reads.

// A path or backup that cannot be taken as a profile or a backup: no parent,
// a link or special file in a copied tree, a listed path that is not plain, a
// schema that differs from the receipt, a size sum that overflows.
[[nodiscard]] vorlane_model::error::AppError backup_invalid();
// A listed file whose size or digest differs from the receipt.
[[nodiscard]] vorlane_model::error::AppError backup_corrupt();
[[nodiscard]] vorlane_model::error::AppError backup_location_inside_profile();
// Not enough room for a backup (the message of the backup) ...
[[nodiscard]] vorlane_model::error::AppError backup_space_insufficient();
// ... and for the staged copy of a restore.
[[nodiscard]] vorlane_model::error::AppError restore_space_insufficient();
[[nodiscard]] vorlane_model::error::AppError restore_inconsistent();
[[nodiscard]] vorlane_model::error::AppError module_root_inside_profile();
// A catalog written by a newer build than this one.
[[nodiscard]] vorlane_model::error::AppError newer_profile_schema();
[[nodiscard]] vorlane_model::error::AppError working_folder_occupied();

}  // namespace vorlane_host::profile_upgrade
