#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlane_mdx_import {

// The target of a "@@@LINK=" record (an alternate headword of another
// article): the text after the marker up to the first line break or NUL,
// blanks trimmed; empty when nothing is named. Nothing for any other record.
[[nodiscard]] std::optional<std::string> link_target(std::string_view record_text);

}  // namespace vorlane_mdx_import
