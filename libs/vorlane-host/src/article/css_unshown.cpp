#include "vorlane_host/article/css_unshown.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "vorlane_host/article/css_tokenizer.hpp"
#include "vorlane_model/text/ascii_case.hpp"

namespace vorlane_host::article_css {
namespace {

using vorlane_model::text::ascii_lower;

// The functions that name a picture or a font; `url` and `src` are the
// function forms of a URL reference.
bool names_a_source(const Token& token) {
  static constexpr std::array<std::string_view, 6> kSources = {
      "url", "src", "image", "image-set", "-webkit-image-set", "cross-fade"};
  return token.type == TokenType::function &&
         std::ranges::find(kSources, ascii_lower(token.value)) != kSources.end();
}

// A URL token or a source function (its arguments consumed): one reference.
bool takes_reference(Tokenizer& tokenizer, const Token& token) {
  if (token.type == TokenType::url || token.type == TokenType::bad_url) return true;
  if (!names_a_source(token)) return false;
  // Past its arguments, so that a `url` inside `image-set` counts once with
  // the function around it.
  skip_block(tokenizer, TokenType::close_paren);
  return true;
}

}  // namespace

std::size_t font_face_sources(std::string_view css) {
  Tokenizer tokenizer(css);
  std::size_t count = 0;
  std::size_t depth = 0;
  bool face_next = false;
  // The brace depth of the font-face block being read; 0 outside one, as
  // every block is at least one deep.
  std::size_t face_depth = 0;
  for (Token token = tokenizer.next(); token.type != TokenType::eof; token = tokenizer.next()) {
    if (token.type == TokenType::at_keyword) {
      face_next = ascii_lower(token.value) == "font-face";
    } else if (token.type == TokenType::semicolon && face_depth == 0) {
      face_next = false;
    } else if (token.type == TokenType::open_curly) {
      ++depth;
      if (face_next && face_depth == 0) face_depth = depth;
      face_next = false;
    } else if (token.type == TokenType::close_curly) {
      if (face_depth == depth) face_depth = 0;
      if (depth > 0) --depth;
    } else if (takes_reference(tokenizer, token) && face_depth != 0) {
      ++count;
    }
  }
  return count;
}

std::size_t inline_style_pictures(std::string_view style) {
  Tokenizer tokenizer(style);
  std::size_t count = 0;
  for (Token token = tokenizer.next(); token.type != TokenType::eof; token = tokenizer.next()) {
    if (takes_reference(tokenizer, token)) ++count;
  }
  return count;
}

}  // namespace vorlane_host::article_css
