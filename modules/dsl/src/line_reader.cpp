#include "vorlane_dsl/line_reader.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_dsl {

using vorlane_model::error::Result;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void finish(SourceLine& line) {
  if (line.text.ends_with('\r')) line.text.pop_back();
  for (std::size_t at = line.text.find('\0'); at != std::string::npos;
       at = line.text.find('\0', at)) {
    line.text.replace(at, 1, kReplacement);
  }
}

}  // namespace

LineReader::LineReader(DecodedStream& stream, std::uint64_t max_line_bytes)
    : stream_(stream), max_line_bytes_(max_line_bytes) {}

Result<bool> LineReader::fill() {
  if (ended_) return false;
  if (offset_ > 0) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  VORLANE_ASSIGN_OR_RETURN(const bool more, stream_.read(buffer_));
  if (!more) ended_ = true;
  return more;
}

Result<std::optional<SourceLine>> LineReader::next() {
  SourceLine line;
  line.number = ++number_;
  std::size_t scanned = 0;  // bytes after offset_ known to hold no line end
  for (;;) {
    const std::size_t end = buffer_.find('\n', offset_ + scanned);
    if (end != std::string::npos) {
      if (!line.overlong) line.text.assign(buffer_, offset_, end - offset_);
      offset_ = end + 1;
      finish(line);
      return line;
    }
    scanned = buffer_.size() - offset_;
    if (scanned > max_line_bytes_ && !line.overlong) {
      line.indented = buffer_[offset_] == ' ' || buffer_[offset_] == '\t';
    }
    if (scanned > max_line_bytes_) {
      // Past the limit: drop what is held and keep looking for the line end.
      line.overlong = true;
      buffer_.clear();
      offset_ = 0;
      scanned = 0;
    }
    VORLANE_ASSIGN_OR_RETURN(const bool more, fill());
    if (more) continue;
    if (buffer_.size() == offset_ && !line.overlong) return std::nullopt;
    if (!line.overlong) line.text.assign(buffer_, offset_);
    buffer_.clear();
    offset_ = 0;
    finish(line);
    return line;
  }
}

}  // namespace vorlane_dsl
