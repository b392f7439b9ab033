#include "vorlane_mdx_import/link_record.hpp"

namespace vorlane_mdx_import {

std::optional<std::string> link_target(std::string_view record_text) {
  constexpr std::string_view kMarker = "@@@LINK=";
  if (!record_text.starts_with(kMarker)) return std::nullopt;
  std::string_view target = record_text.substr(kMarker.size());
  target = target.substr(0, target.find_first_of(std::string_view("\r\n\0", 3)));
  const auto first = target.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string();
  const auto last = target.find_last_not_of(" \t");
  return std::string(target.substr(first, last - first + 1));
}

}  // namespace vorlane_mdx_import
