/*
 * Parses version requirements such as ">=1.2, <2" and tests versions against them. Parsing walks a
 * string_view from the front: each helper removes what it has read, and take_comparator leaves the
 * view at a comma, at the end or at an unexpected character. The resulting comparators are joined
 * by "and". Matching first asks each comparator through admits, then applies a separate rule for
 * pre-release versions, so admits alone does not give the final answer.
 */
#include "semver_scan.hpp"
#include "vorlane_module_contracts/semver/version_requirement.hpp"

namespace vorlane_module_contracts::semver {
namespace {

std::unexpected<SemverError> refuse(std::string message) {
  return std::unexpected(SemverError{std::move(message)});
}

bool take_wildcard(std::string_view& rest) {
  if (rest.empty() || (rest.front() != '*' && rest.front() != 'x' && rest.front() != 'X')) {
    return false;
  }
  rest.remove_prefix(1);
  return true;
}

// Sets given to tell a written "^" from the default one. A bare "1.2" means caret, but "1.*"
// without an operator becomes a wildcard comparator.
Op take_op(std::string_view& rest, bool& given) {
  given = true;
  auto take = [&rest](std::size_t length, Op op) {
    rest.remove_prefix(length);
    return op;
  };
  // The two-character operators must be tried first. Otherwise ">=1" would be taken as ">" and the
  // number parser would then stop at "=".
  if (rest.starts_with(">=")) return take(2, Op::greater_eq);
  if (rest.starts_with("<=")) return take(2, Op::less_eq);
  if (rest.starts_with('=')) return take(1, Op::exact);
  if (rest.starts_with('>')) return take(1, Op::greater);
  if (rest.starts_with('<')) return take(1, Op::less);
  if (rest.starts_with('~')) return take(1, Op::tilde);
  if (rest.starts_with('^')) return take(1, Op::caret);
  given = false;
  return Op::caret;
}

std::expected<Comparator, SemverError> take_comparator(std::string_view& rest) {
  Comparator comparator;
  bool op_given = false;
  comparator.op = take_op(rest, op_given);
  scan::skip_blanks(rest);
  auto major = scan::take_number(rest, "major version number");
  if (!major) return std::unexpected(major.error());
  comparator.major = *major;

  // Remembered so that "1.*.3" is refused while "1.*.*" is accepted. The wildcard leaves
  // comparator.minor unset, just as if the part had not been written.
  bool minor_wildcard = false;
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    if (take_wildcard(rest)) {
      minor_wildcard = true;
      // A written operator wins over the wildcard: ">=1.*" stays greater_eq with only the major
      // number set, so it behaves like ">=1".
      if (!op_given) comparator.op = Op::wildcard;
    } else {
      auto minor = scan::take_number(rest, "minor version number");
      if (!minor) return std::unexpected(minor.error());
      comparator.minor = *minor;
    }
  }
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    if (take_wildcard(rest)) {
      if (!op_given) comparator.op = Op::wildcard;
    } else if (minor_wildcard) {
      return refuse("unexpected character after wildcard in version requirement");
    } else {
      auto patch = scan::take_number(rest, "patch version number");
      if (!patch) return std::unexpected(patch.error());
      comparator.patch = *patch;
    }
  }
  // A pre-release is read only after a numeric patch. In "1.2-beta" the hyphen is left in the
  // view, and the caller reports that it expected a comma.
  if (comparator.patch && rest.starts_with('-')) {
    rest.remove_prefix(1);
    auto pre = scan::take_identifiers(rest, scan::Identifiers::prerelease);
    if (!pre) return std::unexpected(pre.error());
    comparator.pre = std::move(*pre);
  }
  // Build metadata may be written but plays no part in matching.
  if (comparator.patch && rest.starts_with('+')) {
    rest.remove_prefix(1);
    auto build = scan::take_identifiers(rest, scan::Identifiers::build);
    if (!build) return std::unexpected(build.error());
  }
  // Blanks after the comparator are dropped here because the caller looks for the end or a comma
  // right away.
  scan::skip_blanks(rest);
  return comparator;
}

// Parts left out of the comparator are not compared, so "=1.2" takes 1.2.0 and 1.2.7. The
// pre-release text must be equal, and build metadata is not looked at.
bool matches_exact(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return false;
  return v.pre == c.pre;
}

// Above (sign 1) or below (sign -1) the comparator; a left-out part leaves
// every version with the given ones neither above nor below.
bool beyond(const Comparator& c, const Version& v, int sign) {
  // The most significant differing part decides. For ">1.2", version 1.3.0 is beyond because 3 >
  // 2, but 1.2.5 is not: the patch was left out, so the function returns false.
  auto decide = [sign](auto order) { return sign > 0 ? order > 0 : order < 0; };
  if (v.major != c.major) return decide(v.major <=> c.major);
  if (!c.minor) return false;
  if (v.minor != *c.minor) return decide(v.minor <=> *c.minor);
  if (!c.patch) return false;
  if (v.patch != *c.patch) return decide(v.patch <=> *c.patch);
  return decide(compare_prerelease(v.pre, c.pre));
}

// "~1.2.3" takes 1.2.9 but not 1.3.0, and "~1" takes any 1.y release. The pre-release comparison
// counts only when no given number has decided the result.
bool matches_tilde(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return v.patch > *c.patch;
  return compare_prerelease(v.pre, c.pre) >= 0;
}

bool matches_caret(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (!c.minor) return true;
  const auto minor = *c.minor;
  // With the patch left out, "^1.2" takes 1.2.0 and 1.5.0, while "^0.2" stays within 0.2.
  if (!c.patch) return c.major > 0 ? v.minor >= minor : v.minor == minor;
  const auto patch = *c.patch;
  if (c.major > 0) {
    if (v.minor != minor) return v.minor > minor;
    if (v.patch != patch) return v.patch > patch;
  } else if (minor > 0) {
    // 0.y: the minor number is the breaking one.
    if (v.minor != minor) return false;
    if (v.patch != patch) return v.patch > patch;
  } else if (v.minor != minor || v.patch != patch) {
    // 0.0.z: every patch may break.
    return false;
  }
  // Reached only when all three numbers are equal, so the pre-release decides: "^1.2.3-beta"
  // refuses 1.2.3-alpha and takes 1.2.3.
  return compare_prerelease(v.pre, c.pre) >= 0;
}

}  // namespace

bool Comparator::admits(const Version& version) const {
  switch (op) {
    case Op::exact:
    case Op::wildcard:
      return matches_exact(*this, version);
    case Op::greater:
      return beyond(*this, version, 1);
    case Op::greater_eq:
      // Both tests are needed for partial comparators. ">=1.2" takes 1.2.5 through the exact match
      // and 1.3.0 through beyond.
      return matches_exact(*this, version) || beyond(*this, version, 1);
    case Op::less:
      return beyond(*this, version, -1);
    case Op::less_eq:
      return matches_exact(*this, version) || beyond(*this, version, -1);
    case Op::tilde:
      return matches_tilde(*this, version);
    case Op::caret:
      return matches_caret(*this, version);
  }
  return false;
}

std::expected<VersionRequirement, SemverError> VersionRequirement::parse(std::string_view text) {
  std::string_view rest = text;
  scan::skip_blanks(rest);
  VersionRequirement requirement;
  // Tried on a copy, so rest is untouched when the text does not begin with a wildcard. A lone "*"
  // yields a requirement without comparators.
  if (auto after = rest; take_wildcard(after)) {
    scan::skip_blanks(after);
    if (after.empty()) return requirement;
    if (after.front() == ',')
      return refuse("wildcard must be the only comparator of a requirement");
    return refuse("unexpected character after wildcard in version requirement");
  }
  for (;;) {
    // Kept because take_comparator may move rest before it fails. The start is needed to give a
    // clearer message for a "*" that stands among other comparators, as in ">=1, *".
    auto start = rest;
    auto comparator = take_comparator(rest);
    if (!comparator) {
      if (take_wildcard(start)) {
        scan::skip_blanks(start);
        if (start.empty() || start.front() == ',') {
          return refuse("wildcard must be the only comparator of a requirement");
        }
      }
      return std::unexpected(comparator.error());
    }
    requirement.comparators_.push_back(std::move(*comparator));
    if (rest.empty()) return requirement;
    if (rest.front() != ',') {
      return refuse("expected comma between comparators, found " +
                    scan::describe_char(rest.front()));
    }
    // After a comma the loop expects another comparator, so a trailing comma as in "1.2," ends in
    // an error.
    rest.remove_prefix(1);
    scan::skip_blanks(rest);
  }
}

bool VersionRequirement::matches(const Version& version) const {
  for (const auto& comparator : comparators_) {
    if (!comparator.admits(version)) return false;
  }
  // A pre-release must also be named by a comparator with the same three numbers and a pre-release
  // of its own. ">=1.2.3-alpha" matches 1.2.3-beta but not 1.2.4-beta, although admits accepts
  // both. With no comparators, as for "*", pre-releases do not match.
  if (version.pre.empty()) return true;
  for (const auto& comparator : comparators_) {
    if (comparator.major == version.major && comparator.minor == version.minor &&
        comparator.patch == version.patch && !comparator.pre.empty()) {
      return true;
    }
  }
  return false;
}

}  // namespace vorlane_module_contracts::semver
