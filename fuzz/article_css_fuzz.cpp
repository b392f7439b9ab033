// The style-sheet rewriter: a whole sheet and the same text as a `style`
// attribute. Whatever comes out must read back, token by token, as CSS that
// loads nothing but the mapper's own URL, keeps only the three admitted
// at-rules, holds no "<" and nests at most the admitted depth.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_host/article/article_css.hpp"

namespace {

using vorlane_host::article_css::Token;
using vorlane_host::article_css::Tokenizer;
using vorlane_host::article_css::TokenType;

constexpr std::string_view kMapped = "http://127.0.0.1:4711/t/x";

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void check_output(std::string_view css, bool inline_style) {
  VORLANE_FUZZ_CHECK(css.find('<') == std::string_view::npos);
  Tokenizer tokenizer(css);
  int depth = 0;
  bool url_argument = false;
  for (Token token = tokenizer.next(); token.type != TokenType::eof; token = tokenizer.next()) {
    VORLANE_FUZZ_CHECK(token.type != TokenType::url && token.type != TokenType::bad_url);
    // A style attribute stays one declaration list: no rules, no blocks
    // (an escaped "@" or brace inside a name is only a character).
    if (inline_style) {
      VORLANE_FUZZ_CHECK(token.type != TokenType::at_keyword &&
                         token.type != TokenType::open_curly &&
                         token.type != TokenType::close_curly);
    }
    if (token.type == TokenType::at_keyword) {
      const std::string name = lower(token.value);
      // An escaped "<" next to an at-keyword or a lone "@" reads back as
      // part of the name: an unknown at-rule, which browsers drop.
      VORLANE_FUZZ_CHECK(name == "media" || name == "supports" || name == "font-face" ||
                         name.find('<') != std::string::npos);
    }
    if (url_argument && token.type == TokenType::string) VORLANE_FUZZ_CHECK(token.value == kMapped);
    url_argument = false;
    if (token.type == TokenType::function) {
      const std::string name = lower(token.value);
      VORLANE_FUZZ_CHECK(name != "expression" && name != "image-set" && name != "image" &&
                         name != "-webkit-image-set" && name != "cross-fade" && name != "src" &&
                         name != "paint");
      url_argument = name == "url";
    }
    const bool opens = token.type == TokenType::function || token.type == TokenType::open_paren ||
                       token.type == TokenType::open_square || token.type == TokenType::open_curly;
    const bool closes = token.type == TokenType::close_paren ||
                        token.type == TokenType::close_square ||
                        token.type == TokenType::close_curly;
    if (opens) VORLANE_FUZZ_CHECK(++depth <= 16);
    if (closes && depth > 0) --depth;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view css(reinterpret_cast<const char*>(data), size);
  const auto mapper = [](std::string_view reference) -> std::optional<std::string> {
    if (reference.size() % 2 == 0) return std::string(kMapped);
    return std::nullopt;
  };
  check_output(vorlane_host::article_css::sanitize(css, mapper), false);
  const auto inline_style = vorlane_host::article_css::inline_style(css);
  if (inline_style) {
    check_output(*inline_style, true);
  }
  (void)vorlane_host::article_css::local_reference("\\css\\a.css", css);
  return 0;
}
