#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_search/morphology/cancel_check.hpp"
#include "vorlane_search/morphology/language.hpp"

namespace vorlane_search::morphology {

// Bounds the morphology part of the candidate query.
inline constexpr std::size_t kMaxLemmas = 8;
inline constexpr std::size_t kMaxWordCharacters = 64;

// The lemmas worth searching for, in the order given: each non-empty, other
// than `word`, in the word's script and not kept before; at most kMaxLemmas.
// `check_cancel` is asked before each candidate.
[[nodiscard]] vorlane_model::error::Result<std::vector<std::string>> select_lemmas(
    std::string_view word, Language language, std::span<const std::string> candidates,
    const CancelCheck& check_cancel);

}  // namespace vorlane_search::morphology
