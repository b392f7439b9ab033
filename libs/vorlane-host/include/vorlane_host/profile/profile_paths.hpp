#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vorlane_host::profile_upgrade {

// Lexical path helpers of the profile lifecycle. None of them touches the
// file system: empty and "." components are dropped before anything is
// compared, so "/a//b/./" and "/a/b" are the same path.

// The folder's own name: none for the root, an empty path, or a path whose
// last component is "..".
[[nodiscard]] std::optional<std::filesystem::path> last_component(
    const std::filesystem::path& path);

// Everything before the last component: none when there is no last
// component or nothing before it (the root, a single relative name).
[[nodiscard]] std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// True when `outer` is a component-wise prefix of `inner`, equality included
// ("/a/bc" does not lie within "/a/b").
[[nodiscard]] bool lies_within(const std::filesystem::path& inner,
                               const std::filesystem::path& outer);

// True when every component is a plain name: not empty, no root, no "..",
// no leading "."; a "." inside the path and repeated separators are
// collapsed first.
[[nodiscard]] bool is_plain_relative(const std::filesystem::path& path);

// The first plain component of a relative path, empty when there is none.
[[nodiscard]] std::filesystem::path first_component(const std::filesystem::path& path);

}  // namespace vorlane_host::profile_upgrade
