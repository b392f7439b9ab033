/*
 * Narrows lemma candidates to distinct ones in the language's script that differ from the word, in
 * their given order.
 */
#include "vorlane_search/morphology/lemma_selection.hpp"

#include <algorithm>

#include "vorlane_model/error/try.hpp"

namespace vorlane_search::morphology {

vorlane_model::error::Result<std::vector<std::string>> select_lemmas(
    std::string_view word, Language language, std::span<const std::string> candidates,
    const CancelCheck& check_cancel) {
  std::vector<std::string> kept;
  for (const auto& lemma : candidates) {
    VORLANE_TRY(check_cancel());
    if (lemma == word || !in_script(lemma, language)) continue;
    if (std::ranges::find(kept, lemma) != kept.end()) continue;
    kept.push_back(lemma);
    // Once the limit is reached later candidates are ignored, so the order of `candidates` decides
    // which survive.
    if (kept.size() == kMaxLemmas) break;
  }
  return kept;
}

}  // namespace vorlane_search::morphology
