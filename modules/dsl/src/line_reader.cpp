#include "vorlane_dsl/line_reader.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_dsl {

using vorlane_model::error::Result;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void finish(SourceLine& line) {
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

// A line ends at LF, at CRLF, or at a CR alone (the line end of old Mac
// files). A CR that is the last byte held may be the first half of a CRLF,
// so it is decided only once the next byte, or the end of the text, is
// known.
std::size_t LineReader::decided_end(std::size_t from) const {
  const std::size_t end = buffer_.find_first_of("\r\n", from);
  if (end == std::string::npos) return end;
  const bool undecided = buffer_[end] == '\r' && end + 1 == buffer_.size() && !ended_;
  return undecided ? std::string::npos : end;
}

SourceLine LineReader::take(SourceLine line, std::size_t end) {
  if (!line.overlong) line.text.assign(buffer_, offset_, end - offset_);
  offset_ = end + 1;
  if (buffer_[end] == '\r' && offset_ < buffer_.size() && buffer_[offset_] == '\n') ++offset_;
  finish(line);
  return line;
}

Result<std::optional<SourceLine>> LineReader::next() {
  SourceLine line;
  line.number = ++number_;
  std::size_t scanned = 0;  // bytes after offset_ known to hold no line end
  for (;;) {
    const std::size_t end = decided_end(offset_ + scanned);
    if (end != std::string::npos) return take(std::move(line), end);
    // Up to the undecided CR, if one waits at the end.
    scanned = buffer_.size() - offset_;
    if (scanned > 0 && buffer_.back() == '\r') --scanned;
    if (scanned > max_line_bytes_ && !line.overlong) {
      line.indented = buffer_[offset_] == ' ' || buffer_[offset_] == '\t';
    }
    if (scanned > max_line_bytes_) {
      // Past the limit: drop what is held and keep looking for the line end.
      line.overlong = true;
      buffer_.erase(0, offset_ + scanned);
      offset_ = 0;
      scanned = 0;
    }
    VORLANE_ASSIGN_OR_RETURN(const bool more, fill());
    // At the end of the text a waiting CR is a line end: look again.
    if (more || buffer_.size() > offset_ + scanned) continue;
    if (buffer_.size() == offset_ && !line.overlong) return std::nullopt;
    if (!line.overlong) line.text.assign(buffer_, offset_);
    buffer_.clear();
    offset_ = 0;
    finish(line);
    return line;
  }
}

}  // namespace vorlane_dsl
