#include "vorlane_model/entry/legacy_converter_credit.hpp"

#include <vector>

#include "unicode_text.hpp"

namespace vorlane_model::entry {

namespace {

constexpr std::string_view kSeparator = " \xE2\x80\x94 ";  // blank, U+2014, blank

bool is_credit_address(std::string_view text) {
  if (text == kLegacyConverterSite) return true;
  // The same address with a backslash before its colon, as some DSL writers
  // escaped it.
  const auto colon = kLegacyConverterSite.find(':');
  if (text.size() != kLegacyConverterSite.size() + 1) return false;
  return text.substr(0, colon) == kLegacyConverterSite.substr(0, colon) && text[colon] == '\\' &&
         text.substr(colon + 1) == kLegacyConverterSite.substr(colon);
}

// `line` is without its line feed.
bool is_credit_line(std::string_view line) {
  const std::string_view trimmed = detail::trim_white_space(line);
  const auto at = trimmed.find(kSeparator);
  if (at == std::string_view::npos) return false;
  const std::string_view before = trimmed.substr(0, at);
  if (before != "Converted with Converter" && before != "Конвертировано с помощью Converter") {
    return false;
  }
  return is_credit_address(trimmed.substr(at + kSeparator.size()));
}

// Pieces cut after every line feed; each keeps its line feed, the last may
// have none.
std::vector<std::string_view> pieces_of(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

std::string_view without_feed(std::string_view piece) {
  if (piece.ends_with('\n')) piece.remove_suffix(1);
  return piece;
}

}  // namespace

std::string without_legacy_converter_credit(std::string_view description) {
  const auto pieces = pieces_of(description);
  bool any_credit = false;
  for (auto piece : pieces) any_credit = any_credit || is_credit_line(without_feed(piece));
  if (!any_credit) return std::string(description);

  std::string kept;
  kept.reserve(description.size());
  for (auto piece : pieces) {
    if (!is_credit_line(without_feed(piece))) kept.append(piece);
  }
  while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
  return kept;
}

}  // namespace vorlane_model::entry
