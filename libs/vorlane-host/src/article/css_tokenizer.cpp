/*
 * Splits CSS text into tokens and writes tokens back as CSS. The constructor normalises the input
 * to code points, and `next` picks a consumer by looking ahead with `at`, `starts_ident` and
 * `starts_number`, while the `consume_` methods advance the shared `pos_`. Token values are stored
 * with escapes decoded, so `write_token` must escape them again for the text to read back as the
 * same tokens. `skip_block` drops a block that is already open.
 */
#include "vorlane_host/article/css_tokenizer.hpp"

#include <cstdint>
#include <vector>

#include "vorlane_model/text/utf8.hpp"

namespace vorlane_host::article_css {
namespace {

using vorlane_model::text::append_utf8;

// Lies beyond the last Unicode code point, so no character of the input equals it. As it is also
// above 0x80, `is_ident_start` has to exclude it by name.
constexpr char32_t kEof = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ident_start(char32_t c) {
  return is_letter(c) || c == '_' || (c >= 0x80 && c != kEof);
}
bool is_ident_char(char32_t c) {
  return is_ident_start(c) || is_digit(c) || c == '-';
}
// Carriage returns and form feeds need no test, as `preprocess` has turned them into line feeds.
bool is_whitespace(char32_t c) {
  return c == '\n' || c == '\t' || c == ' ';
}
bool is_non_printable(char32_t c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// Expects a character that `is_hex` accepted; the last line takes anything else for an upper-case
// letter.
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

std::u32string preprocess(std::string_view css) {
  std::u32string out;
  out.reserve(css.size());
  for (std::size_t pos = 0; pos < css.size();) {
    char32_t c = vorlane_model::text::next_code_point(css, pos);
    if (c == '\r') {
      // `pos` already stands behind the carriage return here, so a CR LF pair yields a single line
      // feed.
      if (pos < css.size() && css[pos] == '\n') ++pos;
      c = '\n';
    } else if (c == '\f') {
      c = '\n';
    } else if (c == 0) {
      c = kReplacement;
    }
    out.push_back(c);
  }
  return out;
}

// The closing space belongs to the escape and keeps a hex digit after it from being read as part
// of it: 0x1F followed by `a` is written `\1f a`.
void write_hex_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  out += "\\" + digits + " ";
}

}  // namespace

Tokenizer::Tokenizer(std::string_view css) : input_(preprocess(css)) {}

// Looks ahead without moving and answers `kEof` past the end, so callers can test several
// characters ahead without checking the length.
char32_t Tokenizer::at(std::size_t offset) const {
  const std::size_t i = pos_ + offset;
  return i < input_.size() ? input_[i] : kEof;
}

// A backslash before a line feed or the end of input starts no escape.
bool Tokenizer::valid_escape(std::size_t offset) const {
  return at(offset) == '\\' && at(offset + 1) != '\n' && at(offset + 1) != kEof;
}

// Tells whether a name can start at `offset`: `-a` and `--` can, `-1` cannot.
bool Tokenizer::starts_ident(std::size_t offset) const {
  const char32_t first = at(offset);
  if (first == '-') {
    return is_ident_start(at(offset + 1)) || at(offset + 1) == '-' || valid_escape(offset + 1);
  }
  if (first == '\\') return valid_escape(offset);
  return is_ident_start(first);
}

// A sign or a point counts only with a digit behind it: `+.5` starts a number, `+.` does not.
bool Tokenizer::starts_number(std::size_t offset) const {
  const char32_t first = at(offset);
  if (first == '+' || first == '-') {
    return is_digit(at(offset + 1)) || (at(offset + 1) == '.' && is_digit(at(offset + 2)));
  }
  if (first == '.') return is_digit(at(offset + 1));
  return is_digit(first);
}

// The backslash is already consumed.
void Tokenizer::consume_escape(std::string& out) {
  const char32_t c = at(0);
  if (c == kEof) {
    append_utf8(out, kReplacement);
    return;
  }
  ++pos_;
  if (!is_hex(c)) {
    append_utf8(out, c);
    return;
  }
  std::uint32_t value = static_cast<std::uint32_t>(hex_value(c));
  // With the digit read above this takes six at most, so the value cannot exceed 0xFFFFFF and
  // fits.
  for (int i = 1; i < 6 && is_hex(at(0)); ++i, ++pos_) {
    value = value * 16 + static_cast<std::uint32_t>(hex_value(at(0)));
  }
  // One whitespace after the digits is part of the escape: `\41 B` reads as `AB`.
  if (is_whitespace(at(0))) ++pos_;
  // Zero, surrogates and values above the Unicode range have no character of their own and become
  // U+FFFD.
  const bool invalid = value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF;
  append_utf8(out, invalid ? kReplacement : static_cast<char32_t>(value));
}

// Reads as far as name characters and escapes go, and gives an empty name without moving when
// there are none. Callers check beforehand that a name starts here.
std::string Tokenizer::consume_name() {
  std::string name;
  for (;;) {
    const char32_t c = at(0);
    if (is_ident_char(c)) {
      append_utf8(name, c);
      ++pos_;
    } else if (valid_escape(0)) {
      ++pos_;
      consume_escape(name);
    } else {
      return name;
    }
  }
}

// Keeps the number as its source text, sign included, so that writing it back loses no precision.
Token Tokenizer::consume_numeric() {
  Token token;
  auto take = [&] { append_utf8(token.number, input_[pos_++]); };
  if (at(0) == '+' || at(0) == '-') take();
  while (is_digit(at(0))) take();
  if (at(0) == '.' && is_digit(at(1))) {
    take();
    while (is_digit(at(0))) take();
  }
  // Worked out before the `e` is taken, because an exponent needs digits: `1e3` is one number,
  // while in `1em` the `e` starts the unit.
  const bool signed_exponent = (at(1) == '+' || at(1) == '-') && is_digit(at(2));
  if ((at(0) == 'e' || at(0) == 'E') && (is_digit(at(1)) || signed_exponent)) {
    take();
    if (signed_exponent) take();
    while (is_digit(at(0))) take();
  }
  // Must come after the exponent test, or the `e3` of `1e3` would be taken for a unit.
  if (starts_ident(0)) {
    token.type = TokenType::dimension;
    token.value = consume_name();
  } else if (at(0) == '%') {
    ++pos_;
    token.type = TokenType::percentage;
  } else {
    token.type = TokenType::number;
  }
  return token;
}

Token Tokenizer::consume_ident_like() {
  Token token;
  token.value = consume_name();
  // Setting bit 0x20 folds ASCII upper case to lower, so `URL` matches too.
  const bool is_url = token.value.size() == 3 && (token.value[0] | 0x20) == 'u' &&
                      (token.value[1] | 0x20) == 'r' && (token.value[2] | 0x20) == 'l';
  if (at(0) != '(') {
    token.type = TokenType::ident;
    return token;
  }
  ++pos_;
  token.type = TokenType::function;
  if (!is_url) return token;
  while (is_whitespace(at(0)) && is_whitespace(at(1))) ++pos_;
  // The loop above stops at the last whitespace, so at most one is left and `second` is the first
  // character after it. Before a quote that whitespace stays unread and comes out as its own
  // token.
  const char32_t first = at(0);
  const char32_t second = is_whitespace(first) ? at(1) : first;
  // A quoted argument leaves `url(` as a function token, with the string as a token of its own;
  // anything else is read as one url token.
  if (second == '"' || second == '\'') return token;
  return consume_url();
}

// Expects the opening quote to be consumed already. The end of input closes the string as a quote
// would.
Token Tokenizer::consume_string(char32_t quote) {
  Token token{TokenType::string, {}, {}, false};
  for (;;) {
    const char32_t c = at(0);
    if (c == kEof) return token;
    if (c == quote) {
      ++pos_;
      return token;
    }
    // The line feed stays unread and becomes the next token, so tokenizing resumes on the new
    // line.
    if (c == '\n') {
      token.type = TokenType::bad_string;
      return token;
    }
    ++pos_;
    if (c != '\\') {
      append_utf8(token.value, c);
      continue;
    }
    if (at(0) == kEof) continue;
    // An escaped line feed continues the string on the next line and adds nothing to its value.
    if (at(0) == '\n') {
      ++pos_;
      continue;
    }
    consume_escape(token.value);
  }
}

// Reads through the closing parenthesis so that the rest of a malformed URL does not come out as
// tokens. Escapes are consumed whole, since the parenthesis in `\)` does not close it.
void Tokenizer::consume_bad_url_remnants() {
  for (;;) {
    const char32_t c = at(0);
    if (c == kEof) return;
    ++pos_;
    if (c == ')') return;
    if (c == '\\' && at(0) != '\n' && at(0) != kEof) {
      std::string ignored;
      consume_escape(ignored);
    }
  }
}

// Starts behind `url(` and consumes the closing parenthesis too, so the url token opens no block.
Token Tokenizer::consume_url() {
  Token token{TokenType::url, {}, {}, false};
  while (is_whitespace(at(0))) ++pos_;
  for (;;) {
    const char32_t c = at(0);
    if (c == kEof) return token;
    ++pos_;
    if (c == ')') return token;
    // Whitespace may only stand before the end: `url(a )` is valid, `url(a b)` is a bad URL.
    if (is_whitespace(c)) {
      while (is_whitespace(at(0))) ++pos_;
      if (at(0) == ')' || at(0) == kEof) {
        if (at(0) == ')') ++pos_;
        return token;
      }
      consume_bad_url_remnants();
      return Token{TokenType::bad_url, {}, {}, false};
    }
    if (c == '"' || c == '\'' || c == '(' || is_non_printable(c)) {
      consume_bad_url_remnants();
      return Token{TokenType::bad_url, {}, {}, false};
    }
    if (c == '\\') {
      if (at(0) != '\n' && at(0) != kEof) {
        consume_escape(token.value);
        continue;
      }
      consume_bad_url_remnants();
      return Token{TokenType::bad_url, {}, {}, false};
    }
    append_utf8(token.value, c);
  }
}

Token Tokenizer::consume_comment() {
  pos_ += 2;
  while (at(0) != kEof && !(at(0) == '*' && at(1) == '/')) ++pos_;
  if (at(0) != kEof) pos_ += 2;
  return Token{TokenType::comment, {}, {}, false};
}

// There is one slot, so a second call before `next` would replace the token held there.
void Tokenizer::unget(Token token) {
  pending_ = std::move(token);
}

// A token given back comes first. Otherwise the current character decides, and a character that
// starts nothing longer becomes a delim, so the position advances on every call until the input
// ends.
Token Tokenizer::next() {
  if (pending_) {
    Token token = std::move(*pending_);
    pending_.reset();
    return token;
  }
  const char32_t c = at(0);
  auto simple = [&](TokenType type) {
    ++pos_;
    return Token{type, {}, {}, false};
  };
  auto delim = [&] {
    Token token{TokenType::delim, {}, {}, false};
    append_utf8(token.value, c);
    ++pos_;
    return token;
  };
  // The position does not move, so further calls at the end give the same token again.
  if (c == kEof) return Token{};
  if (c == '/' && at(1) == '*') return consume_comment();
  if (is_whitespace(c)) {
    Token token{TokenType::whitespace, {}, {}, false};
    while (is_whitespace(at(0))) append_utf8(token.value, input_[pos_++]);
    return token;
  }
  switch (c) {
    case '"':
    case '\'':
      ++pos_;
      return consume_string(c);
    case '#':
      if (is_ident_char(at(1)) || valid_escape(1)) {
        ++pos_;
        // `starts_ident` is asked before the name is consumed. It is false for `#1a`, and
        // `write_token` then leaves out the rules for a leading digit.
        Token token{TokenType::hash, {}, {}, starts_ident(0)};
        token.value = consume_name();
        return token;
      }
      return delim();
    case '(':
      return simple(TokenType::open_paren);
    case ')':
      return simple(TokenType::close_paren);
    case '[':
      return simple(TokenType::open_square);
    case ']':
      return simple(TokenType::close_square);
    case '{':
      return simple(TokenType::open_curly);
    case '}':
      return simple(TokenType::close_curly);
    case ',':
      return simple(TokenType::comma);
    case ':':
      return simple(TokenType::colon);
    case ';':
      return simple(TokenType::semicolon);
    case '+':
    case '.':
      return starts_number(0) ? consume_numeric() : delim();
    case '-':
      // The order matters: `-->` also passes `starts_ident` because of its two hyphens, so it has
      // to be tested before the name.
      if (starts_number(0)) return consume_numeric();
      if (at(1) == '-' && at(2) == '>') {
        pos_ += 3;
        return Token{TokenType::cdc, {}, {}, false};
      }
      return starts_ident(0) ? consume_ident_like() : delim();
    case '<':
      if (at(1) == '!' && at(2) == '-' && at(3) == '-') {
        pos_ += 4;
        return Token{TokenType::cdo, {}, {}, false};
      }
      return delim();
    case '@':
      // Tested one character ahead, so an `@` without a name stays a delim.
      if (starts_ident(1)) {
        ++pos_;
        Token token{TokenType::at_keyword, consume_name(), {}, false};
        return token;
      }
      return delim();
    case '\\':
      return valid_escape(0) ? consume_ident_like() : delim();
    default:
      break;
  }
  if (is_digit(c)) return consume_numeric();
  if (is_ident_start(c)) return consume_ident_like();
  return delim();
}

namespace {

// The CSSOM's identifier serialisation; `as_name` drops its rules for a
// leading digit or hyphen, as a hash's name needs.
void write_escaped_name(std::string& out, std::string_view text, bool as_name) {
  // `index` counts characters while `pos` counts bytes and already stands behind the current
  // character; that is why `pos == text.size()` means the last one.
  std::size_t index = 0;
  char32_t first = 0;
  for (std::size_t pos = 0; pos < text.size(); ++index) {
    const char32_t c = vorlane_model::text::next_code_point(text, pos);
    if (index == 0) first = c;
    if (c == 0) {
      append_utf8(out, kReplacement);
    } else if ((c >= 0x01 && c <= 0x1F) || c == 0x7F) {
      write_hex_escape(out, c);
    } else if (!as_name && is_digit(c) && (index == 0 || (index == 1 && first == '-'))) {
      write_hex_escape(out, c);
    } else if (!as_name && index == 0 && c == '-' && pos == text.size()) {
      out += "\\-";
    } else if (c >= 0x80 || c == '-' || c == '_' || is_digit(c) || is_letter(c)) {
      append_utf8(out, c);
    } else {
      out.push_back('\\');
      append_utf8(out, c);
    }
  }
}

}  // namespace

void write_ident(std::string& out, std::string_view ident) {
  write_escaped_name(out, ident, false);
}

// Uses double quotes whatever the source had. A line feed in the value is written as `\a `,
// because a raw one would break the string.
void write_string(std::string& out, std::string_view value) {
  out.push_back('"');
  for (std::size_t pos = 0; pos < value.size();) {
    const char32_t c = vorlane_model::text::next_code_point(value, pos);
    if (c == 0) {
      append_utf8(out, kReplacement);
    } else if ((c >= 0x01 && c <= 0x1F) || c == 0x7F) {
      write_hex_escape(out, c);
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else {
      append_utf8(out, c);
    }
  }
  out.push_back('"');
}

// Type by type, writes text that reads back as the same token. Types without a case, such as bad
// strings and both URL kinds, write nothing; `rewrite` handles those itself.
void write_token(std::string& out, const Token& token) {
  switch (token.type) {
    case TokenType::ident:
      write_ident(out, token.value);
      return;
    case TokenType::function:
      write_ident(out, token.value);
      out.push_back('(');
      return;
    case TokenType::at_keyword:
      out.push_back('@');
      write_ident(out, token.value);
      return;
    case TokenType::hash:
      out.push_back('#');
      write_escaped_name(out, token.value, !token.hash_id);
      return;
    case TokenType::string:
      write_string(out, token.value);
      return;
    case TokenType::delim:
      out += token.value;
      // A lone backslash reads back as itself only before a line feed;
      // before anything else it would escape what the rewriter writes next.
      if (token.value == "\\") out.push_back('\n');
      return;
    case TokenType::number:
      out += token.number;
      return;
    case TokenType::percentage:
      out += token.number + "%";
      return;
    case TokenType::dimension:
      out += token.number;
      // A unit starting with "e" would read back as an exponent.
      if (!token.value.empty() && (token.value[0] == 'e' || token.value[0] == 'E')) {
        // `1em` is written `1\65 m`. The rest of the unit goes out as a name, since its first
        // character is already written and a digit there needs no escape.
        write_hex_escape(out, static_cast<unsigned char>(token.value[0]));
        write_escaped_name(out, std::string_view(token.value).substr(1), true);
      } else {
        write_ident(out, token.value);
      }
      return;
    case TokenType::whitespace:
      out += token.value;
      return;
    case TokenType::comment:
      out.push_back(' ');
      return;
    case TokenType::cdo:
      out += "<!--";
      return;
    case TokenType::cdc:
      out += "-->";
      return;
    case TokenType::colon:
      out.push_back(':');
      return;
    case TokenType::semicolon:
      out.push_back(';');
      return;
    case TokenType::comma:
      out.push_back(',');
      return;
    case TokenType::open_square:
      out.push_back('[');
      return;
    case TokenType::close_square:
      out.push_back(']');
      return;
    case TokenType::open_paren:
      out.push_back('(');
      return;
    case TokenType::close_paren:
      out.push_back(')');
      return;
    case TokenType::open_curly:
      out.push_back('{');
      return;
    case TokenType::close_curly:
      out.push_back('}');
      return;
    default:
      return;
  }
}

// A function token counts because it includes its opening parenthesis.
bool opens_block(TokenType type) {
  return type == TokenType::function || type == TokenType::open_paren ||
         type == TokenType::open_square || type == TokenType::open_curly;
}

// Expects a type that `opens_block` accepts; the default serves both functions and plain
// parentheses.
TokenType closer_of(TokenType opener) {
  switch (opener) {
    case TokenType::open_square:
      return TokenType::close_square;
    case TokenType::open_curly:
      return TokenType::close_curly;
    default:
      return TokenType::close_paren;
  }
}

// Reads up to and including the token that closes the block just opened,
// with an explicit stack so that hostile nesting costs no call depth.
void skip_block(Tokenizer& tokenizer, TokenType closer) {
  std::vector<TokenType> expected{closer};
  while (!expected.empty()) {
    const Token token = tokenizer.next();
    if (token.type == TokenType::eof) return;
    if (opens_block(token.type)) {
      expected.push_back(closer_of(token.type));
    } else if (token.type == expected.back()) {
      expected.pop_back();
    }
  }
}

}  // namespace vorlane_host::article_css
