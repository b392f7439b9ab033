#pragma once

#include <cstdint>
#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_storage::catalog {

// The catalog schema this build writes.
inline constexpr std::uint32_t kLibrarySchemaVersion = 2;

// The schema version of `<profile>/library.sqlite` without changing
// anything: 0 when the file is missing (or empty), else its user_version.
[[nodiscard]] vorlane_model::error::Result<std::uint32_t> library_schema(
    const std::filesystem::path& profile);

// Upgrades a version-1 catalog to version 2 (the profile was backed up
// first); version 2 is left alone; any other version fails with
// unsupported_schema_version.
[[nodiscard]] vorlane_model::error::Result<void> migrate_library_v2(
    const std::filesystem::path& profile);

}  // namespace vorlane_storage::catalog
