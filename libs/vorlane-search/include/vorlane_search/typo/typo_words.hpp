#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_search::typo {

// Lengths in characters of the words the typo index stores and of the
// queries it answers.
inline constexpr std::size_t kMinStoredWord = 3;
inline constexpr std::size_t kMaxStoredWord = 33;
inline constexpr std::size_t kMinQuery = 4;
inline constexpr std::size_t kMaxQuery = 32;

// A query the typo index can answer: 4 to 32 characters, all ASCII a to z or
// all lower-case Cyrillic а to я and ё.
[[nodiscard]] bool eligible(std::string_view query);

// A headword key worth storing: the same alphabet, 3 to 33 characters.
[[nodiscard]] bool eligible_word(std::string_view form);

// The word itself, then the word without each character in turn; a deletion
// that repeats the one before (equal neighbours) is skipped. Two words within
// one edit share at least one signature.
[[nodiscard]] std::vector<std::string> signatures(std::string_view word);

// Optimal-string-alignment distance over characters: insertions, deletions,
// substitutions and transpositions of adjacent characters cost 1 each.
[[nodiscard]] std::size_t osa_distance(std::string_view a, std::string_view b);

// One word one edit away from the query, with what orders the offers.
struct Candidate {
  std::string form;
  std::size_t common_prefix = 0;
  std::size_t length_difference = 0;
};

// Orders candidates for offering: longest common prefix first, then the
// smallest length difference, then the form in byte order.
void rank_candidates(std::vector<Candidate>& candidates);

// Characters the two words share at their start.
[[nodiscard]] std::size_t common_prefix(std::string_view a, std::string_view b);

}  // namespace vorlane_search::typo
