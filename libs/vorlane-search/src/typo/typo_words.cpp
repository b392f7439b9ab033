/*
 * Decides which words take part in typo search and does the string work for it: deletion
 * signatures, edit distance, shared prefix and candidate order. Stored words and queries both have
 * to go through `signatures`, since they meet only where two signature strings are equal;
 * `osa_distance` then sorts out those that meet without being one edit apart. Both work on decoded
 * characters, so a letter of several bytes counts once.
 */
#include "vorlane_search/typo/typo_words.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

#include "normalize/utf8.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_search/morphology/language.hpp"

namespace vorlane_search::typo {

namespace {

// The character count when the whole word is in one of the two alphabets,
// which are those of the morphology languages.
std::optional<std::size_t> alphabet_length(std::string_view word) {
  if (!morphology::detect_language(word)) return std::nullopt;
  return morphology::character_count(word);
}

}  // namespace

// Both bounds are inclusive, and a word outside the alphabets fails at any length.
bool eligible(std::string_view query) {
  auto length = alphabet_length(query);
  return length && *length >= kMinQuery && *length <= kMaxQuery;
}

bool eligible_word(std::string_view form) {
  auto length = alphabet_length(form);
  return length && *length >= kMinStoredWord && *length <= kMaxStoredWord;
}

std::vector<std::string> signatures(std::string_view word) {
  const auto chars = detail::decode_utf8(word);
  std::vector<std::string> out;
  out.reserve(chars.size() + 1);
  out.emplace_back(word);
  for (std::size_t skip = 0; skip < chars.size(); ++skip) {
    // Dropping either letter of a double gives the same string, so only the first is dropped:
    // "hello" yields hello, ello, hllo, helo and hell.
    if (skip > 0 && chars[skip] == chars[skip - 1]) continue;
    std::string variant;
    variant.reserve(word.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (i != skip) vorlane_model::text::append_utf8(variant, chars[i]);
    }
    out.push_back(std::move(variant));
  }
  return out;
}

std::size_t osa_distance(std::string_view a_text, std::string_view b_text) {
  const auto a = detail::decode_utf8(a_text);
  const auto b = detail::decode_utf8(b_text);
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  // Three rows suffice: a transposition looks two rows back.
  std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
  std::iota(previous.begin(), previous.end(), std::size_t{0});
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // Two neighbouring letters swapped cost 1 instead of 2: for "cat" and "cta" the last cell
      // takes `before[1]` + 1 = 0 + 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Turns the rows round, leaving the oldest in `current` to be overwritten. The finished row is
    // then in `previous`, which also holds for an empty first word, where the result is `m`.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[m];
}

std::size_t common_prefix(std::string_view a_text, std::string_view b_text) {
  const auto a = detail::decode_utf8(a_text);
  const auto b = detail::decode_utf8(b_text);
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

void rank_candidates(std::vector<Candidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    if (x.common_prefix != y.common_prefix) return x.common_prefix > y.common_prefix;
    if (x.length_difference != y.length_difference)
      return x.length_difference < y.length_difference;
    // Settles the remaining ties, so different forms get the same order on each run.
    return x.form < y.form;
  });
}

}  // namespace vorlane_search::typo
