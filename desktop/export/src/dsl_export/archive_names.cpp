/*
 * Turns resource keys into relative, slash-separated archive names and finds paths among the names
 * an archive holds. A key with a colon, a control character or an unusable component gives
 * nothing. Lookup tries the exact spelling first, then ignores the case of ASCII letters, where a
 * match counts only if it is unique.
 */
#include "vorlane_desktop/dsl_export/archive_names.hpp"

#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::dsl_export {
namespace {

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool unusable_component(std::string_view name) {
  std::size_t from = 0;
  while (true) {
    const std::size_t slash = name.find('/', from);
    const std::string_view part =
        name.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    // An empty part also covers doubled and trailing slashes: "a//b" and "a/" are both refused.
    if (part.empty() || part == "." || part == "..") return true;
    if (slash == std::string_view::npos) return false;
    from = slash + 1;
  }
}

std::string ascii_folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<std::string> archive_name(std::string_view key) {
  const std::size_t start = key.find_first_not_of("/\\");
  if (start == std::string_view::npos) return std::nullopt;
  std::string name(key.substr(start));
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.find(':') != std::string::npos || unusable_component(name)) return std::nullopt;
  for (std::size_t pos = 0; pos < name.size();) {
    if (is_control(vorlane_model::text::next_code_point(name, pos))) return std::nullopt;
  }
  return name;
}

ArchiveNames::ArchiveNames(std::span<const std::string> names) {
  for (const std::string& name : names) {
    // A repeated name must stop here, or it would clash with itself below and lose its
    // case-insensitive match.
    if (!exact_.insert(name).second) continue;
    auto [slot, added] = folded_.try_emplace(ascii_folded(name), name);
    // "A.png" and "a.png" share one key; the emptied slot stays, so a third spelling cannot claim
    // it and find("A.PNG") gives nothing.
    if (!added) slot->second.reset();
  }
}

std::optional<std::string> ArchiveNames::find(std::string_view path) const {
  if (const auto hit = exact_.find(std::string(path)); hit != exact_.end()) return *hit;
  const auto folded = folded_.find(ascii_folded(path));
  if (folded == folded_.end()) return std::nullopt;
  return folded->second;
}

}  // namespace vorlane_desktop::dsl_export
