#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane_host::article_css {

enum class TokenType {
  ident,
  function,
  at_keyword,
  hash,
  string,
  bad_string,
  url,
  bad_url,
  delim,
  number,
  percentage,
  dimension,
  whitespace,
  comment,
  cdo,
  cdc,
  colon,
  semicolon,
  comma,
  open_square,
  close_square,
  open_paren,
  close_paren,
  open_curly,
  close_curly,
  eof,
};

// One token of CSS Syntax Level 3, plus comments, which that standard's
// tokenizer consumes silently but the style-sheet rewriter must see.
struct Token {
  TokenType type = TokenType::eof;
  // ident, function and at-keyword names, hash names, string and URL values
  // (escapes resolved), the unit of a dimension, the whitespace as written,
  // or the code point of a delim; UTF-8.
  std::string value;
  // The number as written (sign, digits, point, exponent).
  std::string number;
  // A hash whose name would start an identifier.
  bool hash_id = false;
};

// Tokenizes one style sheet or declaration list. The input is preprocessed
// as the standard says (CR, CR LF and FF read as LF, NUL and ill-formed UTF-8
// as U+FFFD). Works in one pass without recursion, so any input is read in
// time and memory linear in its length. One thread.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view css);

  // The next token; `eof` for ever once the input is used up.
  [[nodiscard]] Token next();
  // Hands `token` out again from the next call to `next` (one at most).
  void unget(Token token);

 private:
  char32_t at(std::size_t offset) const;
  void consume_escape(std::string& out);
  bool valid_escape(std::size_t offset) const;
  bool starts_ident(std::size_t offset) const;
  bool starts_number(std::size_t offset) const;
  std::string consume_name();
  Token consume_numeric();
  Token consume_ident_like();
  Token consume_string(char32_t quote);
  Token consume_url();
  Token consume_comment();
  void consume_bad_url_remnants();

  std::u32string input_;
  std::size_t pos_ = 0;
  std::optional<Token> pending_;
};

// Serialisation by the CSS Object Model's rules: the identifier form escapes
// what would not read back as the same identifier, the string form writes
// double quotes.
void write_ident(std::string& out, std::string_view ident);
void write_string(std::string& out, std::string_view value);
// A token as CSS text that reads back as the same token; not for URL and
// bad tokens, which the rewriter replaces.
void write_token(std::string& out, const Token& token);

// Whether a token of `type` opens a block (a function, a parenthesis, a
// bracket or a brace), and the token that closes a block it opened.
[[nodiscard]] bool opens_block(TokenType type);
[[nodiscard]] TokenType closer_of(TokenType opener);
// Reads up to and including the token that closes the block just opened
// (`closer`), blocks inside it included; at the end of the text when none
// does.
void skip_block(Tokenizer& tokenizer, TokenType closer);

}  // namespace vorlane_host::article_css
