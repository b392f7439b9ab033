/*
 * Judges one payload path, first as a whole string and then component by component. The cheap
 * length and prefix tests come before the character scans, and the split at slashes comes last;
 * the first broken rule ends the check with false. Clashes between several paths are left to the
 * caller.
 */
#include "paths/path_rules.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "vorlane_model/text/utf8.hpp"

namespace vorlane_modules::paths {
namespace {

constexpr std::string_view kPrefix = "payload/";
// Counted in UTF-8 bytes, not characters, with the prefix included; a path of exactly 1024 passes.
constexpr std::size_t kMaxPathBytes = 1024;
constexpr std::string_view kForbiddenCharacters = "<>:\"\\|?*";

// Stems as they compare after ASCII upper-casing; the superscript digits are
// two bytes of UTF-8 each.
constexpr std::array<std::string_view, 30> kReservedStems = {
    "CON",         "PRN",         "AUX",         "NUL",         "COM1",        "COM2",
    "COM3",        "COM4",        "COM5",        "COM6",        "COM7",        "COM8",
    "COM9",        "LPT1",        "LPT2",        "LPT3",        "LPT4",        "LPT5",
    "LPT6",        "LPT7",        "LPT8",        "LPT9",        "COM\xC2\xB9", "COM\xC2\xB2",
    "COM\xC2\xB3", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3", "CONIN$",      "CONOUT$"};

bool has_forbidden_character(std::string_view path) {
  return path.find_first_of(kForbiddenCharacters) != std::string_view::npos;
}

bool has_control_character(std::string_view path) {
  std::size_t pos = 0;
  while (pos < path.size()) {
    // The call advances pos past the character. Whole code points are needed because U+0085 is
    // stored as C2 85, while the byte 80 also occurs inside the ordinary letter "р" (D1 80).
    const char32_t c = vorlane_model::text::next_code_point(path, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool is_acceptable_component(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  // front() and back() need a non-empty view, which the line above has ensured.
  if (component.back() == ' ' || component.back() == '.' || component.front() == ' ') return false;
  return !is_reserved_stem(component);
}

}  // namespace

bool is_reserved_stem(std::string_view component) {
  // Without a period, find gives npos and the whole component is the stem. "nul.tar.gz" gives
  // "nul", then "NUL", and is reserved; "console.txt" gives "CONSOLE" and is not.
  std::string stem(component.substr(0, component.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return std::ranges::find(kReservedStems, stem) != kReservedStems.end();
}

bool is_portable_payload_path(std::string_view path) {
  if (path.size() < kPrefix.size() || path.size() > kMaxPathBytes || !path.starts_with(kPrefix)) {
    return false;
  }
  if (has_forbidden_character(path) || has_control_character(path)) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // For the last component slash is npos and substr clamps the huge length to the end. A
    // trailing slash, as in "payload/a/", leaves an empty last component, which is refused; so is
    // the bare prefix.
    const std::string_view component = path.substr(start, slash - start);
    if (!is_acceptable_component(component)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace vorlane_modules::paths
