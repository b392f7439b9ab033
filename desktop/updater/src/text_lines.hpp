#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlane_updater::minisign {

// The lines of a small minisign file: each ended by "\n" (or "\r\n"), the
// last end optional; none when the text holds a NUL byte or a line count
// other than `count`.
[[nodiscard]] std::optional<std::vector<std::string_view>> exact_lines(std::string_view text,
                                                                       std::size_t count);

// The text after `prefix` on a line, or none.
[[nodiscard]] std::optional<std::string_view> after_prefix(std::string_view line,
                                                           std::string_view prefix);

}  // namespace vorlane_updater::minisign
