/*
 * Keeps response fields in arrival order, duplicates included, and looks them up by name.
 */
#include "vorlane_http/response_headers.hpp"

#include "ascii.hpp"

namespace vorlane_http {

namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

void ResponseHeaders::add_line(std::string_view line) {
  // The first colon splits the line, so "Date: 10:20" gives "Date" and "10:20".
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const auto name = trim(line.substr(0, colon));
  // A line such as ": x" has no name and is dropped.
  if (name.empty()) return;
  fields_.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
}

std::optional<std::string_view> ResponseHeaders::get(std::string_view name) const {
  // When a field was sent twice, the first one to arrive is returned.
  for (const auto& [field, value] : fields_) {
    if (detail::same_ascii_name(field, name)) return value;
  }
  return std::nullopt;
}

}  // namespace vorlane_http
