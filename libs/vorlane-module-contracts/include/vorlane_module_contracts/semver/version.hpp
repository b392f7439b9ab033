#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorlane_module_contracts::semver {

// Why a version or requirement text was refused; names the offending part.
struct SemverError {
  std::string message;
};

// A Semantic Versioning 2.0.0 version with 64-bit numbers. The pre-release
// and build metadata are kept as their dot-separated texts (empty when
// absent); the grammar admits one spelling per version, so `text()` gives
// back exactly the text that was parsed.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;

  // major.minor.patch without leading zeros, then optionally "-" and
  // pre-release identifiers (an all-digit one without leading zero), then
  // optionally "+" and build identifiers; nothing else, no blanks.
  [[nodiscard]] static std::expected<Version, SemverError> parse(std::string_view text);
  [[nodiscard]] std::string text() const;

  friend bool operator==(const Version&, const Version&) = default;
  // Precedence (numbers, then pre-release, a release above its
  // pre-releases), then build metadata, so that the order is total and
  // agrees with ==.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

// Pre-release precedence: empty above every non-empty one; identifiers one by
// one, all-digit ones numerically and below the others, the others bytewise,
// a proper prefix first.
[[nodiscard]] std::strong_ordering compare_prerelease(std::string_view a, std::string_view b);
// Build metadata: empty first; identifiers one by one, all-digit ones by
// value and then by fewer leading zeros, below the others, the others
// bytewise, a proper prefix first.
[[nodiscard]] std::strong_ordering compare_build(std::string_view a, std::string_view b);

}  // namespace vorlane_module_contracts::semver
