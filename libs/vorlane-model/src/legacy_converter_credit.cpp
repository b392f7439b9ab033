#include "vorlane_model/entry/legacy_converter_credit.hpp"

#include "vorlane_model/text/white_space.hpp"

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

// `line` may end in its line feed: the trim drops it with the other white space.
bool is_credit_line(std::string_view line) {
  const std::string_view trimmed = text::trim_white_space(line);
  const auto at = trimmed.find(kSeparator);
  if (at == std::string_view::npos) return false;
  const std::string_view before = trimmed.substr(0, at);
  if (before != "Converted with Converter" && before != "Конвертировано с помощью Converter") {
    return false;
  }
  return is_credit_address(trimmed.substr(at + kSeparator.size()));
}

}  // namespace

std::string without_legacy_converter_credit(std::string_view description) {
  // Lines are cut after every line feed; each keeps its feed, the last may
  // have none.
  std::string kept;
  kept.reserve(description.size());
  bool any_credit = false;
  for (std::size_t start = 0; start < description.size();) {
    const auto feed = description.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? description.size() : feed + 1;
    const std::string_view piece = description.substr(start, end - start);
    start = end;
    if (is_credit_line(piece)) {
      any_credit = true;
    } else {
      kept.append(piece);
    }
  }
  if (!any_credit) return std::string(description);
  while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
  return kept;
}

}  // namespace vorlane_model::entry
