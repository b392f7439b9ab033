/*
 * Rewrites CSS token by token, putting what a caller's mapper supplies in place of URLs, and
 * resolves references to package keys. `sanitize` and `inline_style` each set a tokenizer on the
 * text, run `tokens` over it and escape the result. Below that, `rewrite`, `rewrite_block` and
 * `rewrite_function` recurse over one shared tokenizer and output string, counting the nesting
 * depth. A block's closing token is consumed before control returns, unless the input ends first,
 * so the caller resumes right behind the block.
 */
#include "vorlane_host/article/article_css.hpp"

#include <array>
#include <vector>

#include "vorlane_model/text/ascii_case.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/url/percent.hpp"

namespace vorlane_host::article_css {
namespace {

using vorlane_model::text::ascii_lower;

// Drops a refused at-rule: its prelude up to a semicolon, or its block. The
// end of the enclosing block is left for the caller.
void skip_at_rule(Tokenizer& tokenizer, TokenType enclosing_closer) {
  for (;;) {
    Token token = tokenizer.next();
    if (token.type == TokenType::eof || token.type == TokenType::semicolon) return;
    if (token.type == TokenType::open_curly) {
      skip_block(tokenizer, TokenType::close_curly);
      return;
    }
    // This closer belongs to the block around the at-rule: in `{@x}` the `}` must still end the
    // outer block, so it goes back for `rewrite` to read.
    if (token.type == enclosing_closer) {
      tokenizer.unget(std::move(token));
      return;
    }
    // Blocks in the prelude are skipped whole, so the inner semicolon of `@x (a;b) c;` does not
    // end the rule early.
    if (opens_block(token.type)) skip_block(tokenizer, closer_of(token.type));
  }
}

// The argument block of `url(`: the value of its one string, when it holds
// exactly one string and nothing else but whitespace and comments.
std::optional<std::string> url_function_argument(Tokenizer& tokenizer) {
  std::optional<std::string> value;
  bool valid = true;
  for (;;) {
    const Token token = tokenizer.next();
    if (token.type == TokenType::eof || token.type == TokenType::close_paren) break;
    if (token.type == TokenType::whitespace || token.type == TokenType::comment) continue;
    if (token.type == TokenType::string && !value) {
      value = token.value;
      continue;
    }
    // Reading goes on after a mismatch, up to the closing parenthesis, so that the caller resumes
    // behind the whole function. A second string lands here too.
    valid = false;
    if (opens_block(token.type)) skip_block(tokenizer, closer_of(token.type));
  }
  if (!valid) return std::nullopt;
  return value;
}

bool refused_function(std::string_view lowered) {
  static constexpr std::array<std::string_view, 7> kRefused = {
      "src", "image", "paint", "image-set", "cross-fade", "expression", "-webkit-image-set"};
  for (const auto name : kRefused) {
    if (name == lowered) return true;
  }
  return false;
}

// Judges the keyword alone. What follows a kept at-rule passes through the loop in `rewrite`, so
// URLs and at-rules nested in its block are still replaced or dropped.
bool kept_at_rule(std::string_view lowered) {
  return lowered == "font-face" || lowered == "supports" || lowered == "media";
}

void rewrite(Tokenizer& tokenizer, std::string& out, const UrlMapper& mapper, unsigned depth,
             TokenType closer);

// What is written in place of dropped or replaced tokens must not merge with
// what stands before it: "url" before a dropped at-rule and a block after it
// would read back as an unquoted URL, "@" before "none" as an at-rule.
void separate(std::string& out) {
  if (out.empty()) return;
  const auto last = static_cast<unsigned char>(out.back());
  const bool merges = last >= 0x80 || (last >= '0' && last <= '9') ||
                      (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z') || last == '_' ||
                      last == '-' || last == '@' || last == '#' || last == '\\';
  if (merges) out.push_back(' ');
}

// The content of a block one level down, then its closing character, which
// is written even when the input ends first so that the output stays
// balanced.
void rewrite_block(Tokenizer& tokenizer, std::string& out, const UrlMapper& mapper, unsigned depth,
                   TokenType closer, char closing) {
  // Past the limit the content is dropped without recursing, which bounds the call depth; the
  // block stays in the output as an empty pair.
  if (depth > kMaxNestingDepth) {
    skip_block(tokenizer, closer);
  } else {
    rewrite(tokenizer, out, mapper, depth, closer);
  }
  out.push_back(closing);
}

// A quoted `url("a")` arrives here as a function token, while an unquoted one reaches `rewrite` as
// a url token. Names come from the tokenizer with escapes decoded, so `u\72l(` is matched as well.
void rewrite_function(Tokenizer& tokenizer, std::string& out, const UrlMapper& mapper,
                      unsigned depth, const Token& token) {
  const std::string lowered = ascii_lower(token.value);
  if (lowered == "url") {
    const auto argument = url_function_argument(tokenizer);
    write_url(out, argument ? mapper(*argument) : std::nullopt);
    return;
  }
  if (refused_function(lowered)) {
    skip_block(tokenizer, TokenType::close_paren);
    out += "none";
    return;
  }
  write_token(out, token);
  rewrite_block(tokenizer, out, mapper, depth + 1, TokenType::close_paren, ')');
}

// Consumes `closer` without writing it, since `rewrite_block` does that. A closing token of
// another kind is written as it stands by the default case.
void rewrite(Tokenizer& tokenizer, std::string& out, const UrlMapper& mapper, unsigned depth,
             TokenType closer) {
  for (;;) {
    const Token token = tokenizer.next();
    if (token.type == TokenType::eof || token.type == closer) return;
    switch (token.type) {
      case TokenType::at_keyword:
        if (kept_at_rule(ascii_lower(token.value))) {
          write_token(out, token);
        } else {
          skip_at_rule(tokenizer, closer);
          separate(out);
        }
        break;
      case TokenType::url:
        write_url(out, mapper(token.value));
        break;
      case TokenType::function:
        rewrite_function(tokenizer, out, mapper, depth, token);
        break;
      case TokenType::open_paren:
        out.push_back('(');
        rewrite_block(tokenizer, out, mapper, depth + 1, TokenType::close_paren, ')');
        break;
      case TokenType::open_square:
        out.push_back('[');
        rewrite_block(tokenizer, out, mapper, depth + 1, TokenType::close_square, ']');
        break;
      case TokenType::open_curly:
        out.push_back('{');
        rewrite_block(tokenizer, out, mapper, depth + 1, TokenType::close_curly, '}');
        break;
      case TokenType::bad_url:
      case TokenType::bad_string:
        separate(out);
        out += "none";
        break;
      default:
        write_token(out, token);
        break;
    }
  }
}

// In a style element `</style` ends the element even inside a CSS string. The escape keeps the
// character's value in a string, and its space ends it: `<a` becomes `\3c a`, where `\3ca` would
// be one other character.
std::string escape_less_than(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '<') {
      out += "\\3c ";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool has_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = vorlane_model::text::next_code_point(text, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

// Keeps empty pieces: `a//b` gives three, and an empty text gives one empty piece.
// `local_reference` drops them.
std::vector<std::string> split_segments(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = text.find('/', from);
    pieces.emplace_back(text.substr(from, slash == std::string_view::npos ? slash : slash - from));
    if (slash == std::string_view::npos) return pieces;
    from = slash + 1;
  }
}

}  // namespace

void tokens(Tokenizer& tokenizer, std::string& out, const UrlMapper& mapper, unsigned depth) {
  if (depth > kMaxNestingDepth) return;
  rewrite(tokenizer, out, mapper, depth, TokenType::eof);
}

// The URL goes between quotes unescaped, so one that holds a quote, a backslash or a line break is
// replaced by `none`, just like a missing one.
void write_url(std::string& out, const std::optional<std::string>& url) {
  const bool writable = url && url->find_first_of("\"\\\n\r\f") == std::string::npos;
  if (!writable) {
    out += "none";
    return;
  }
  out += "url(\"" + *url + "\")";
}

std::string sanitize(std::string_view css, const UrlMapper& mapper) {
  if (css.size() > kMaxStyleSheetBytes) return {};
  Tokenizer tokenizer(css);
  std::string out;
  tokens(tokenizer, out, mapper, 0);
  return escape_less_than(out);
}

// Text with `@` or a brace anywhere, even in a string, is refused before tokenizing. The mapper
// answers nothing, so URLs become `none`. A style holding only a comment is written as a space and
// counts as empty.
std::optional<std::string> inline_style(std::string_view style) {
  if (style.size() > kMaxInlineStyleBytes) return std::nullopt;
  if (style.find_first_of("@{}") != std::string_view::npos) return std::nullopt;
  Tokenizer tokenizer(style);
  std::string out;
  tokens(
      tokenizer, out, [](std::string_view) { return std::nullopt; }, 0);
  out = escape_less_than(out);
  if (out.find_first_not_of(" \t\n\r\f") == std::string::npos) return std::nullopt;
  return out;
}

std::optional<std::string> local_reference(std::string_view base, std::string_view reference) {
  // Decoding comes first, so that the checks and the `..` handling below see `%2e%2e` and `%5c` as
  // the characters they stand for.
  std::string decoded = vorlane_model::url::percent_decode(reference);
  if (!vorlane_model::text::is_valid_utf8(decoded) || decoded.empty()) return std::nullopt;
  for (char& c : decoded) {
    if (c == '\\') c = '/';
  }
  if (decoded.starts_with("//") || decoded.starts_with("#") ||
      decoded.find(':') != std::string::npos || has_control(decoded)) {
    return std::nullopt;
  }
  std::vector<std::string> segments;
  if (!decoded.starts_with("/")) {
    std::string directory(base);
    for (char& c : directory) {
      if (c == '\\') c = '/';
    }
    // With base `\css\main.css` the directory is `/css`, so `../img/a.png` removes `css` and gives
    // `\img\a.png`. A base without a separator leaves no directory.
    const std::size_t last = directory.rfind('/');
    directory.resize(last == std::string::npos ? 0 : last);
    for (auto& piece : split_segments(directory)) {
      if (!piece.empty()) segments.push_back(std::move(piece));
    }
  }
  for (auto& piece : split_segments(decoded)) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // Climbing above the root is refused rather than stopped at the root.
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
      continue;
    }
    segments.push_back(std::move(piece));
  }
  if (segments.empty()) return std::nullopt;
  std::string key;
  for (const auto& segment : segments) key += "\\" + segment;
  return key;
}

}  // namespace vorlane_host::article_css
