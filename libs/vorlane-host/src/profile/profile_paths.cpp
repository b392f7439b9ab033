/*
 * Takes paths apart and compares them by component, without looking at the disk: links are not
 * followed and ".." is not resolved. The public functions work on the output of parts, so doubled
 * or trailing separators and inner "." components make no difference.
 */
#include "vorlane_host/profile/profile_paths.hpp"

#include <utility>
#include <vector>

namespace vorlane_host::profile_upgrade {

namespace {

namespace stdfs = std::filesystem;

// The path's components without empty and "." ones; a leading "." is kept
// so that callers can refuse it.
std::vector<stdfs::path> parts(const stdfs::path& path) {
  std::vector<stdfs::path> out;
  bool first = true;
  for (const auto& part : path) {
    const bool leading = std::exchange(first, false);
    // "a/./b/" gives a and b, while "./a" keeps its dot and is_plain_relative refuses it.
    if (part.empty() || (part == "." && !leading)) continue;
    out.push_back(part);
  }
  return out;
}

bool is_name(const stdfs::path& part) {
  return !part.empty() && part != "." && part != ".." && !part.has_root_directory() &&
         !part.has_root_name();
}

}  // namespace

std::optional<stdfs::path> last_component(const stdfs::path& path) {
  auto pieces = parts(path);
  if (pieces.empty() || !is_name(pieces.back())) return std::nullopt;
  return pieces.back();
}

// "/a/b/" gives "/a"; a single component such as "b" has no parent here and gives nullopt.
std::optional<stdfs::path> parent_folder(const stdfs::path& path) {
  auto pieces = parts(path);
  if (pieces.size() < 2 || !is_name(pieces.back())) return std::nullopt;
  stdfs::path parent;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) parent /= pieces[i];
  return parent;
}

// Whole components are compared, so "/a/bc" is not within "/a/b". A path lies within itself.
bool lies_within(const stdfs::path& inner, const stdfs::path& outer) {
  auto inner_parts = parts(inner);
  auto outer_parts = parts(outer);
  if (outer_parts.size() > inner_parts.size()) return false;
  for (std::size_t i = 0; i < outer_parts.size(); ++i) {
    if (inner_parts[i] != outer_parts[i]) return false;
  }
  return true;
}

bool is_plain_relative(const stdfs::path& path) {
  auto pieces = parts(path);
  if (pieces.empty()) return false;
  for (const auto& piece : pieces) {
    if (!is_name(piece)) return false;
  }
  return true;
}

// An empty result means there is no usable first name, as for "/a", whose first component is the
// root.
stdfs::path first_component(const stdfs::path& path) {
  auto pieces = parts(path);
  if (pieces.empty() || !is_name(pieces.front())) return {};
  return pieces.front();
}

}  // namespace vorlane_host::profile_upgrade
