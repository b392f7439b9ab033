/*
 * Turns query text into search operands: the exclusive upper end of a prefix range, and a
 * full-text expression of quoted words joined by AND. Both work on decoded code points and give
 * none when no bound or no usable word exists.
 */
#include "vorlane_search/normalize/query_text.hpp"

#include <unicode/uchar.h>

#include "normalize/utf8.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_search::normalize {

std::optional<std::string> upper_prefix(std::string_view query) {
  auto chars = detail::decode_utf8(query);
  while (!chars.empty()) {
    const char32_t last = chars.back();
    chars.pop_back();
    // The highest code point cannot be raised, so it is dropped and the character before it is
    // raised instead: "a" followed by U+10FFFF gives "b".
    if (last >= 0x10FFFF) continue;
    char32_t raised = last + 1;
    // Surrogates have no UTF-8 form, so U+D7FF is raised to U+E000.
    if (raised >= 0xD800 && raised <= 0xDFFF) raised = 0xE000;
    chars.push_back(raised);
    return detail::encode_utf8(chars);
  }
  return std::nullopt;
}

namespace {

// White space and control characters (Cc) end a word.
bool separates_words(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

void append_quoted(std::string& expression, std::string_view word) {
  if (!expression.empty()) expression += " AND ";
  expression.push_back('"');
  for (char c : word) {
    // A quote inside a quoted string is written twice, so it does not end the string early.
    if (c == '"') expression.push_back('"');
    expression.push_back(c);
  }
  expression.push_back('"');
}

}  // namespace

vorlane_model::error::Result<std::optional<std::string>> match_literal(
    std::string_view query, const TokenTest& yields_token) {
  std::string expression;
  std::string word;
  auto flush = [&]() -> vorlane_model::error::Result<void> {
    if (word.empty()) return {};
    VORLANE_ASSIGN_OR_RETURN(bool yields, yields_token(word));
    // A word without a token adds nothing, but is still cleared so that the next word starts
    // empty.
    if (yields) append_quoted(expression, word);
    word.clear();
    return {};
  };
  for (char32_t c : detail::decode_utf8(query)) {
    if (separates_words(c)) {
      VORLANE_TRY(flush());
      continue;
    }
    vorlane_model::text::append_utf8(word, c);
  }
  // The last word may have no separator after it.
  VORLANE_TRY(flush());
  if (expression.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(expression));
}

}  // namespace vorlane_search::normalize
