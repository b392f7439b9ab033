#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_dsl/line_reader.hpp"

namespace vorlane_dsl {

// The "#" lines of a DSL file that the importer uses; their values with the
// quotes removed and the backslash escapes read.
struct DslHeader {
  std::string name;
  std::string index_language;
  std::string contents_language;
};

struct CardLine {
  std::string text;
  std::uint64_t number = 0;
};

// One card as the source lays it out: headword lines at the start of a line,
// body lines indented by blanks or tabs, comments already removed.
struct RawCard {
  std::vector<CardLine> headwords;
  std::vector<CardLine> body;
  std::uint64_t first_line = 0;
  // Past the card limit (or holding a line past it): its lines were dropped.
  bool oversized = false;
};

// Reads the header and the cards of a DSL text, one card at a time: "{{ }}"
// comments (also over several lines) removed, "#" lines taken as header
// lines, empty lines skipped, body lines before the first headword dropped
// (counted in `orphan_lines`).
class CardReader {
 public:
  CardReader(LineReader& lines, std::uint64_t max_card_bytes);
  [[nodiscard]] vorlane_model::error::Result<std::optional<RawCard>> next();
  [[nodiscard]] const DslHeader& header() const { return header_; }
  [[nodiscard]] std::uint64_t orphan_lines() const { return orphan_lines_; }

 private:
  void add(RawCard& card, std::vector<CardLine>& part, std::string text, std::uint64_t number,
           bool overlong);
  void header_line(std::string_view text);

  LineReader& lines_;
  std::uint64_t max_card_bytes_;
  DslHeader header_;
  std::optional<RawCard> pending_;
  std::uint64_t card_bytes_ = 0;
  std::uint64_t orphan_lines_ = 0;
  bool in_comment_ = false;
  bool in_body_ = false;  // the pending card has reached its body
};

// The line with its "{{…}}" comments removed; `in_comment` carries an open
// comment from one line to the next. An escaped brace opens nothing.
[[nodiscard]] std::string strip_comments(std::string_view line, bool& in_comment);

// The value of a header line's quoted text ("\"" and "\\" read as escapes),
// or the rest of the line after the tag when it is not quoted.
[[nodiscard]] std::string header_value(std::string_view rest);

}  // namespace vorlane_dsl
