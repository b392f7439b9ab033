/*
 * Groups the lines of a dictionary into cards, one per call of next(). Comments are cut first,
 * then a line is sorted by its first character: "#" is a header line, a blank means body, and
 * anything else is a headword. A card ends when a headword follows a body line, so next() reads
 * one line too far and keeps that headword in pending_ for the following call. in_comment_,
 * in_body_ and card_bytes_ also carry over between calls.
 */
#include "vorlane_dsl/card_reader.hpp"

#include "dsl_names.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_dsl {

using vorlane_model::error::Result;

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

bool all_blank(std::string_view text) {
  for (const char c : text) {
    if (!blank(c) && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace

// in_comment lets a comment run over several lines; within one line "a{{b}}c" gives "ac". An
// escaped pair is copied whole with its backslash, so "\{{" opens no comment and the escape is
// still there for whoever parses the line next.
std::string strip_comments(std::string_view line, bool& in_comment) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (in_comment) {
      if (line.substr(i, 2) == "}}") {
        in_comment = false;
        ++i;
      }
      continue;
    }
    if (line[i] == '\\' && i + 1 < line.size()) {
      out.append(line.substr(i, 2));
      ++i;
    } else if (line.substr(i, 2) == "{{") {
      in_comment = true;
      ++i;
    } else {
      out.push_back(line[i]);
    }
  }
  return out;
}

std::string header_value(std::string_view rest) {
  rest = trim_blanks(rest);
  // Taking the first and the last quote lets escaped quotes stand inside: "A \"B\"" gives A "B".
  // With fewer than two quotes the trimmed text itself is the value.
  const std::size_t open = rest.find('"');
  const std::size_t close = rest.rfind('"');
  if (open == std::string_view::npos || close == open) return std::string(rest);
  const std::string_view quoted = rest.substr(open + 1, close - open - 1);
  std::string value;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    value.push_back(quoted[i]);
  }
  return value;
}

CardReader::CardReader(LineReader& lines, std::uint64_t max_card_bytes)
    : lines_(lines), max_card_bytes_(max_card_bytes) {}

// Tags are matched exactly, case included. Other "#" lines are ignored, and a repeated tag
// overwrites the earlier value.
void CardReader::header_line(std::string_view text) {
  const std::size_t space = text.find_first_of(" \t");
  const std::string_view tag = text.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? "" : text.substr(space);
  if (tag == "#NAME") header_.name = header_value(rest);
  if (tag == "#INDEX_LANGUAGE") header_.index_language = header_value(rest);
  if (tag == "#CONTENTS_LANGUAGE") header_.contents_language = header_value(rest);
}

void CardReader::add(RawCard& card, std::vector<CardLine>& part, std::string text,
                     std::uint64_t number, bool overlong) {
  // The extra byte stands for the line break.
  card_bytes_ += text.size() + 1;
  if (overlong || card_bytes_ > max_card_bytes_) card.oversized = true;
  // Once oversized, a card keeps no lines, which bounds memory. It stays pending so that its end
  // is still found and it can be reported.
  if (card.oversized) {
    card.headwords.clear();
    card.body.clear();
    return;
  }
  part.push_back({std::move(text), number});
}

Result<std::optional<RawCard>> CardReader::next() {
  for (;;) {
    VORLANE_ASSIGN_OR_RETURN(auto line, lines_.next());
    if (!line) {
      std::optional<RawCard> last = std::move(pending_);
      pending_.reset();
      return last;
    }
    // The text of an overlong line is not used. Its indented flag decides below between body and
    // headword, and the blank test must not drop it.
    std::string text = line->overlong ? std::string() : strip_comments(line->text, in_comment_);
    if (!line->overlong && all_blank(text)) continue;
    if (!line->overlong && text.starts_with('#')) {
      header_line(text);
      continue;
    }
    const bool body = line->overlong ? line->indented : blank(text.front());
    if (body) {
      if (!pending_) {
        ++orphan_lines_;
        continue;
      }
      in_body_ = true;
      add(*pending_, pending_->body, std::string(trim_blanks(text)), line->number, line->overlong);
      continue;
    }
    std::optional<RawCard> done;
    if (pending_ && in_body_) {
      done = std::move(pending_);
      // A moved-from optional still holds a value, so without the reset no new card would be
      // started below.
      pending_.reset();
    }
    in_body_ = false;
    if (!pending_) {
      pending_.emplace();
      pending_->first_line = line->number;
      card_bytes_ = 0;
    }
    while (!text.empty() && blank(text.back())) text.pop_back();
    add(*pending_, pending_->headwords, std::move(text), line->number, line->overlong);
    if (done) return done;
  }
}

}  // namespace vorlane_dsl
