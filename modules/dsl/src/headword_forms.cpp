/*
 * Turns one headword line into the text shown for it and the forms it can be found by. pieces_of
 * cuts the line at its brackets, and form_with joins the pieces again for one choice of optional
 * parts, given as a bit mask. "colo(u)r" gives colo, u in group 0 and r, so mask 1 makes colour
 * and mask 0 makes color. Unsorted text in braces goes into the display but not into the forms:
 * "{to }go" shows "to go" and yields "go".
 */
#include "vorlane_dsl/headword_forms.hpp"

#include <algorithm>
#include <cstdint>

#include "vorlane_dsl/read_limits.hpp"

namespace vorlane_dsl {

namespace {

// One piece of a headword line: plain text, or an optional part (group
// number from 0) or an unsorted part.
struct Piece {
  std::string text;
  int group = -1;  // the optional part it belongs to, -1 for none
  bool unsorted = false;
};

std::string collapsed(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      // A blank is written only when another character follows, so leading and trailing ones
      // vanish. Leaving b out of "a (b) c" thus gives "a c" with one space.
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Splits the line into pieces; tags ("[…]") are dropped.
std::vector<Piece> pieces_of(std::string_view line, std::string_view tilde, int& groups) {
  // Starts with one empty piece, so pieces.back() is valid from the first character on.
  std::vector<Piece> pieces(1);
  int depth = 0;
  bool unsorted = false;
  const auto start = [&](int group, bool in_unsorted) {
    pieces.push_back({{}, group, in_unsorted});
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      // An escaped character is plain text: "\(" opens no group and "\~" is not replaced.
      pieces.back().text.push_back(line[++i]);
    } else if (c == '[') {
      const std::size_t close = line.find(']', i);
      if (close == std::string_view::npos) {
        pieces.back().text.push_back(c);
      } else {
        i = close;
      }
    } else if (c == '(' && !unsorted) {
      // Nested brackets stay in the outer group, so "a(b(c))" has one group, holding "bc".
      if (depth++ == 0) start(groups++, false);
    } else if (c == ')' && depth > 0 && !unsorted) {
      if (--depth == 0) start(-1, false);
    } else if (c == '{' && !unsorted) {
      unsorted = true;
      // Braces inside an optional part keep its group number, so their text and what follows it
      // still belong to that part.
      start(depth > 0 ? pieces.back().group : -1, true);
    } else if (c == '}' && unsorted) {
      unsorted = false;
      start(depth > 0 ? pieces.back().group : -1, false);
    } else if (c == '~' && !tilde.empty()) {
      pieces.back().text.append(tilde);
    } else {
      pieces.back().text.push_back(c);
    }
  }
  return pieces;
}

std::string form_with(const std::vector<Piece>& pieces, std::uint64_t present) {
  std::string text;
  for (const auto& piece : pieces) {
    if (piece.unsorted) continue;
    // Shifting by 64 or more is undefined, so the group number is tested before the shift.
    if (piece.group >= 0 && (piece.group >= 64 || ((present >> piece.group) & 1U) == 0)) continue;
    text += piece.text;
  }
  return collapsed(text);
}

}  // namespace

HeadwordForms headword_forms(std::string_view line, std::string_view tilde) {
  int groups = 0;
  const auto pieces = pieces_of(line, tilde, groups);
  HeadwordForms result;
  std::string display;
  for (const auto& piece : pieces) display += piece.text;
  result.display = collapsed(display);
  const auto add = [&](std::string form) {
    // Different masks can give the same text: "a( )" makes "a" twice. A line without sortable text
    // leaves forms empty.
    if (form.empty() || std::ranges::find(result.forms, form) != result.forms.end()) return;
    result.forms.push_back(std::move(form));
  };
  // One bit for each group: two groups give 3, and the masks 3, 2, 1 and 0 are tried in that
  // order.
  const std::uint64_t all = groups >= 64 ? ~0ULL : (1ULL << groups) - 1;
  add(form_with(pieces, all));
  // Every subset of the optional parts while they fit, fullest first.
  if (groups > 0 && (1ULL << std::min(groups, 63)) <= kMaxHeadwordForms) {
    for (std::uint64_t present = all; present-- > 0;) add(form_with(pieces, present));
  } else if (groups > 0) {
    // With too many subsets, the form without optional parts is the sole addition to the full one.
    add(form_with(pieces, 0));
  }
  return result;
}

}  // namespace vorlane_dsl
