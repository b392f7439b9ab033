#pragma once

namespace vorlane_modules::installer {

// Named points of an installation; a test may stop the process at each.
// Reached once a staged version has been renamed into `versions/`.
inline constexpr const char* kInstallMovedStep = "modules.install.moved";
// Reached right before and right after the registry commits the next set.
inline constexpr const char* kCommitBeforeStep = "modules.commit.before";
inline constexpr const char* kCommitAfterStep = "modules.commit.after";

}  // namespace vorlane_modules::installer
