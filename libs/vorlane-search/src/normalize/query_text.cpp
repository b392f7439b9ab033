#include "vorlane_search/normalize/query_text.hpp"

#include <unicode/uchar.h>

#include "normalize/utf8.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_search::normalize {

std::optional<std::string> upper_prefix(std::string_view query) {
  auto chars = detail::decode_utf8(query);
  while (!chars.empty()) {
    const char32_t last = chars.back();
    chars.pop_back();
    if (last >= 0x10FFFF) continue;
    char32_t raised = last + 1;
    if (raised >= 0xD800 && raised <= 0xDFFF) raised = 0xE000;
    chars.push_back(raised);
    return detail::encode_utf8(chars);
  }
  return std::nullopt;
}

bool yields_token(std::string_view word) {
  // unicode61's default token classes are L*, N* and Co; everything else
  // (punctuation, symbols, marks without a base letter) separates tokens.
  constexpr std::uint32_t kTokenClasses = U_GC_L_MASK | U_GC_N_MASK | U_GC_CO_MASK;
  for (char32_t c : detail::decode_utf8(word)) {
    if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & kTokenClasses) != 0) return true;
  }
  return false;
}

namespace {

bool is_white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

}  // namespace

std::optional<std::string> match_literal(std::string_view query) {
  std::string expression;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (yields_token(word)) {
      if (!expression.empty()) expression += " AND ";
      expression.push_back('"');
      for (char c : word) {
        if (c == '"') expression.push_back('"');
        expression.push_back(c);
      }
      expression.push_back('"');
    }
    word.clear();
  };
  for (char32_t c : detail::decode_utf8(query)) {
    if (is_white_space(c)) {
      flush();
      continue;
    }
    vorlane_model::text::append_utf8(word, c);
  }
  flush();
  if (expression.empty()) return std::nullopt;
  return expression;
}

}  // namespace vorlane_search::normalize
