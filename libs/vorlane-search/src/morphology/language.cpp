/*
 * Tells English from Russian by script alone, looking at raw UTF-8 bytes. Only lower-case letters
 * count, so capitals, digits, hyphens or mixed scripts give no language.
 */
#include "vorlane_search/morphology/language.hpp"

#include <algorithm>

namespace vorlane_search::morphology {
namespace {

bool is_latin(std::string_view text) {
  // True for empty text as well, which is why the public functions reject that first.
  return std::ranges::all_of(text, [](char byte) { return byte >= 'a' && byte <= 'z'; });
}

// а..п are D0 B0..D0 BF, р..я are D1 80..D1 8F, ё is D1 91.
bool is_cyrillic(std::string_view text) {
  // Each accepted letter takes two bytes, so an odd length cannot match, and `at + 1` below stays
  // in range.
  if (text.size() % 2 != 0) return false;
  for (std::size_t at = 0; at < text.size(); at += 2) {
    auto lead = static_cast<unsigned char>(text[at]);
    auto trail = static_cast<unsigned char>(text[at + 1]);
    bool letter = (lead == 0xD0 && trail >= 0xB0 && trail <= 0xBF) ||
                  (lead == 0xD1 && ((trail >= 0x80 && trail <= 0x8F) || trail == 0x91));
    if (!letter) return false;
  }
  return true;
}

}  // namespace

std::optional<Language> detect_language(std::string_view word) {
  if (word.empty()) return std::nullopt;
  if (is_latin(word)) return Language::english;
  if (is_cyrillic(word)) return Language::russian;
  return std::nullopt;
}

bool in_script(std::string_view text, Language language) {
  if (text.empty()) return false;
  return language == Language::english ? is_latin(text) : is_cyrillic(text);
}

std::size_t character_count(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuations (10xxxxxx): "ёж" has 4 bytes and 2
  // characters.
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

}  // namespace vorlane_search::morphology
