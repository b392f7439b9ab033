#pragma once

#include <string>
#include <string_view>

namespace vorlane_model::text {

// Appends `text` with "&", "<", ">" and '"' written as their entities, so it
// stays text inside markup, in element content and in quoted attributes alike.
void append_escaped_markup(std::string& out, std::string_view text);

}  // namespace vorlane_model::text
