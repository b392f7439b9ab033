#pragma once

#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::query::detail {

// The group key of a display headword: each character replaced by its full
// lower-case mapping taken alone (no context, no normalization).
[[nodiscard]] std::string headword_key(std::string_view headword);

// Registers `vorlane_headword_key(text)` on a search's connection; NULL
// gives NULL.
[[nodiscard]] vorlane_model::error::Result<void> register_headword_key(
    vorlane_storage::sqlite::Connection& connection);

}  // namespace vorlane_search::query::detail
