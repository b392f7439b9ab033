#pragma once

#include <filesystem>
#include <optional>

#include "vorlane_host/profile/backup.hpp"
#include "vorlane_host/profile/profile_lock.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"

namespace vorlane_host::profile_upgrade {

// A locked profile ready for the engine. It owns both lock descriptors:
// dropping it releases both; `Host::open_prepared` takes them over.
struct PreparedProfile {
  std::filesystem::path path;  // absolute, canonical parent
  // Present only when this preparation found catalog schema 1 and made the
  // full backup before migrating it.
  std::optional<ProfileBackup> backup;
  profile_lock::LockHandle host_lock;
  profile_lock::LockHandle transition_lock;
};

// Takes the transition lock, finishes or undoes an interrupted restore,
// creates the profile folder (refusing one that is a symbolic link), takes
// `host.lock` and reads the catalog's schema: 0 and 2 pass, 1 is backed up
// in full and then migrated, anything newer is refused with
// `unsupported_schema_version` "Профиль требует более нового Core". A failed
// migration keeps the finished backup and leaves the catalog at 1. Every
// failure releases the locks taken so far. Only `core_version` of the
// capabilities is used (by the receipt).
[[nodiscard]] vorlane_model::error::Result<PreparedProfile> prepare_profile_upgrade(
    const std::filesystem::path& profile,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    BackupOptions options);

}  // namespace vorlane_host::profile_upgrade
