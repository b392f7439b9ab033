#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_module_contracts::semver {

enum class Op { exact, greater, greater_eq, less, less_eq, tilde, caret, wildcard };

// One comparator of a requirement: an operator and a version whose minor and
// patch may be left out (or given as a wildcard).
struct Comparator {
  Op op = Op::caret;
  std::uint64_t major = 0;
  std::optional<std::uint64_t> minor;
  std::optional<std::uint64_t> patch;
  std::string pre;

  [[nodiscard]] bool admits(const Version& version) const;

  friend bool operator==(const Comparator&, const Comparator&) = default;
};

// A version requirement in the comparator syntax: comparators separated by
// commas, all of which must hold. Operators "=", ">", ">=", "<", "<=", "~",
// "^" or none (caret); "*", "x" or "X" may stand for a left-out part, and a
// bare wildcard must be the whole requirement. Blanks may surround
// operators and commas.
class VersionRequirement {
 public:
  [[nodiscard]] static std::expected<VersionRequirement, SemverError> parse(std::string_view text);

  // Every comparator holds; a version with a pre-release part is admitted
  // only when some comparator names its major.minor.patch with a
  // pre-release of its own, so that "^1.2" never picks up "1.3.0-beta".
  [[nodiscard]] bool matches(const Version& version) const;

  // Empty for the bare wildcard.
  [[nodiscard]] const std::vector<Comparator>& comparators() const { return comparators_; }

 private:
  std::vector<Comparator> comparators_;
};

}  // namespace vorlane_module_contracts::semver
