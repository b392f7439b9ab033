#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_dsl/text_decoder.hpp"

namespace vorlane_dsl {

// One line of decoded source text, without its line end (LF, CRLF or a
// lone CR).
struct SourceLine {
  std::string text;
  std::uint64_t number = 0;  // from 1
  // The line was longer than the card limit: `text` is empty and the line's
  // bytes were skipped without being kept.
  bool overlong = false;
  // The line began with a blank or a tab (kept for overlong lines too).
  bool indented = false;
};

// Splits decoded text into lines, holding at most one line (bounded by the
// card limit) and one decoded piece. NUL characters read as U+FFFD.
class LineReader {
 public:
  explicit LineReader(DecodedStream& stream, std::uint64_t max_line_bytes);
  // The next line; none at the end of the text.
  [[nodiscard]] vorlane_model::error::Result<std::optional<SourceLine>> next();

 private:
  [[nodiscard]] vorlane_model::error::Result<bool> fill();
  // Where the line from `from` on ends for sure; npos while none is held.
  [[nodiscard]] std::size_t decided_end(std::size_t from) const;
  // The line up to `end`, past its line end.
  [[nodiscard]] SourceLine take(SourceLine line, std::size_t end);

  DecodedStream& stream_;
  std::uint64_t max_line_bytes_;
  std::string buffer_;
  std::size_t offset_ = 0;
  std::uint64_t number_ = 0;
  bool ended_ = false;
};

}  // namespace vorlane_dsl
