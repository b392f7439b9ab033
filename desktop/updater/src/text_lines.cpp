#include "text_lines.hpp"

namespace vorlane_updater::minisign {

std::optional<std::vector<std::string_view>> exact_lines(std::string_view text, std::size_t count) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() <= count) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // Every carriage return before the line end goes, as minisign trims
    // them; with one kept, a comment read, written and read again would differ.
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (lines.size() != count) return std::nullopt;
  return lines;
}

std::optional<std::string_view> after_prefix(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return line.substr(prefix.size());
}

}  // namespace vorlane_updater::minisign
