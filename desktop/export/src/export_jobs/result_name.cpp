/*
 * Derives a folder name from a title, judges whether a name can be used, and tells whether a path
 * is taken. The title is decoded to code points, trimmed, has its forbidden characters replaced,
 * and is cut to a byte limit as UTF-8. The outcome must then pass invalid_name(), or kFallbackName
 * takes its place.
 */
#include "vorlane_desktop/export_jobs/result_name.hpp"

#include <array>

#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_name_rule.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/text/white_space.hpp"

namespace vorlane_desktop::export_jobs {

namespace {

// Both limits count UTF-8 bytes, not characters: 180 bytes hold 90 Cyrillic letters. Derived names
// stop 40 bytes short of what invalid_name() accepts.
constexpr std::size_t kMaxDefaultBytes = 180;
constexpr std::size_t kMaxNameBytes = 220;

// The characters no file name component may hold (a double quote aside).
bool is_forbidden(char32_t c) {
  return vorlane_model::fs::forbidden_in_file_name(c);
}

std::u32string code_points(std::string_view text) {
  std::u32string points;
  // The loop has no increment of its own; next_code_point must move pos forward.
  for (std::size_t pos = 0; pos < text.size();)
    points.push_back(vorlane_model::text::next_code_point(text, pos));
  return points;
}

std::u32string trimmed(std::u32string points) {
  auto trims = [](char32_t c) { return c == U'.' || vorlane_model::text::is_white_space(c); };
  while (!points.empty() && trims(points.back())) points.pop_back();
  std::size_t start = 0;
  while (start < points.size() && trims(points[start])) ++start;
  return points.substr(start);
}

// UTF-8 of `points`, stopping before the character that would pass `limit`
// bytes.
std::string cut_utf8(const std::u32string& points, std::size_t limit) {
  std::string out;
  for (char32_t c : points) {
    std::string next;
    vorlane_model::text::append_utf8(next, c);
    // A character goes in whole or not at all. One ASCII letter and 89 two-byte letters make 179
    // bytes; the next would reach 181, so a limit of 180 gives 179.
    if (out.size() + next.size() > limit) break;
    out += next;
  }
  return out;
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool reserved_device(std::string_view name) {
  // Only the part before the first dot counts, so "con.txt" gives CON and is reserved. COM1
  // matches below, while COM10 has five characters and does not.
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) c = ascii_upper(c);
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  for (auto device : kDevices)
    if (stem == device) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

// For example, "Word". with its quotes and final dot loses the dot, then becomes _Word_.
std::string export_folder_name(std::string_view title) {
  auto points = trimmed(code_points(title));
  for (char32_t& c : points)
    if (is_forbidden(c) || c == U'"') c = U'_';
  // The cut can leave a dot or space at the end, hence the second trim.
  std::string name = cut_utf8(points, kMaxDefaultBytes);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (invalid_name(name)) return std::string(kFallbackName);
  return name;
}

bool invalid_name(std::string_view name) {
  // The empty test comes first because front() and back() need a character.
  if (name.empty() || name.front() == '.' || name.back() == '.' || name.size() > kMaxNameBytes)
    return true;
  if (!vorlane_model::text::is_valid_utf8(name)) return true;
  for (char32_t c : code_points(name))
    if (is_forbidden(c) || c == U'"') return true;
  return reserved_device(name);
}

vorlane_model::error::Result<bool> occupied(const std::filesystem::path& path) {
  auto kind = vorlane_model::fs::entry_kind(path);
  // A failed lookup is passed on rather than read as a free path.
  if (!kind) return std::unexpected(kind.error());
  return *kind != vorlane_model::fs::EntryKind::missing;
}

}  // namespace vorlane_desktop::export_jobs
