/*
 * Compares source fingerprints by size, hash and path, where paths match by their components
 * rather than their spelling.
 */
#include "vorlane_model/import/source_fingerprint.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace vorlane_model::import {

namespace {

// The parts are views into the path's native string, which must outlive this object.
struct PathComponents {
  bool rooted = false;
  std::vector<std::string_view> parts;

  friend bool operator==(const PathComponents&, const PathComponents&) = default;
};

// Repeated and trailing slashes and inner "." parts vanish: "a//b/./c/" gives a, b, c. "./a" keeps
// its ".", and ".." is kept without being resolved.
PathComponents components_of(const std::string& native) {
  PathComponents out;
  const std::string_view text(native);
  out.rooted = text.starts_with('/');
  std::size_t start = 0;
  while (start <= text.size()) {
    auto slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view part = text.substr(start, slash - start);
    // Only a leading "." counts (a rooted path's first part is empty).
    if (!part.empty() && (part != "." || start == 0)) out.parts.push_back(part);
    start = slash + 1;
  }
  return out;
}

}  // namespace

bool operator==(const SourceFingerprint& lhs, const SourceFingerprint& rhs) {
  // Paths are split only once size and hash agree.
  return lhs.bytes == rhs.bytes && lhs.sha256 == rhs.sha256 &&
         components_of(lhs.path.native()) == components_of(rhs.path.native());
}

bool same_fingerprints(std::span<const SourceFingerprint> lhs,
                       std::span<const SourceFingerprint> rhs) {
  // Order and length count: the same sources in another order do not match.
  return std::ranges::equal(lhs, rhs);
}

}  // namespace vorlane_model::import
