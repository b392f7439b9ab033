#pragma once

#include <string>

#include "release_archive.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "vorlane_updater/install.hpp"
#include "vorlane_updater/layout.hpp"

namespace vorlane_updater::testing {

inline constexpr const char* kFirstBuild = "1.0.0+aaaaaaaaaaaa";
inline const std::string kNextSha = std::string(64, 'b');
inline constexpr const char* kNextBuild = "1.1.0+bbbbbbbbbbbb";

// A layout whose current build is 1.0.0, and the archive of 1.1.0 beside it.
struct InstallFixture {
  vorlane_testing::TestFolder folder;
  std::filesystem::path root = folder / "root";
  std::filesystem::path archive = folder / "next.tar.gz";

  InstallFixture() {
    lay_out_first_build(root, kFirstBuild, "one");
    write_tar(archive, whole_build("two"));
  }

  [[nodiscard]] Layout layout() const { return Layout::at_root(root).value(); }
  [[nodiscard]] InstallRequest request(ArchiveLimits limits = {}) const {
    return {archive, "1.1.0", kNextSha, limits};
  }
  // 1.2.0, from whatever the archive holds now.
  [[nodiscard]] InstallRequest third_request() const {
    return {archive, "1.2.0", std::string(64, 'c'), {}};
  }
  // The build `current` names is whole: the first or the next one.
  [[nodiscard]] bool current_is_whole() const {
    const auto current = link_target(root, "current");
    return (current == kFirstBuild && whole_build_at(root, current, "one")) ||
           (current == kNextBuild && whole_build_at(root, current, "two"));
  }
};

}  // namespace vorlane_updater::testing
