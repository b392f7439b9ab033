/*
 * Parses, prints and orders versions, and supplies the scanning helpers that the requirement
 * parser shares. Parsing consumes a string_view from the front in a fixed order: three numbers,
 * then an optional pre-release, then optional build metadata, with nothing allowed after that.
 * Ordering compares the numbers first, then the pre-release, then the build text. Both text parts
 * are split at dots by the same walker, but each brings its own rule for digits and for empty
 * text.
 */
#include <algorithm>
#include <charconv>

#include "semver_scan.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_module_contracts::semver {
namespace scan {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::unexpected<SemverError> refuse(std::string message) {
  return std::unexpected(SemverError{std::move(message)});
}

}  // namespace

std::string describe_char(char c) {
  // The cast keeps bytes from 0x80 up from being negative where char is signed, which would break
  // the table index below. A line feed comes out as "byte 0x0a".
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xf];
}

// Only the space character counts as a blank; a tab is left in place and is reported by whichever
// parser meets it.
void skip_blanks(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
}

std::expected<std::uint64_t, SemverError> take_number(std::string_view& rest,
                                                      std::string_view part) {
  const auto digits =
      static_cast<std::size_t>(std::find_if_not(rest.begin(), rest.end(), is_digit) - rest.begin());
  if (digits == 0) {
    if (rest.empty()) return refuse("unexpected end of input while parsing " + std::string(part));
    return refuse("unexpected character " + describe_char(rest.front()) + " while parsing " +
                  std::string(part));
  }
  // A single "0" is valid, "01" is not.
  if (digits > 1 && rest.front() == '0')
    return refuse("invalid leading zero in " + std::string(part));
  std::uint64_t value = 0;
  // The range holds digits only, so overflow is what can fail here: 18446744073709551615 fits and
  // one more does not. The view is moved only after success.
  if (std::from_chars(rest.data(), rest.data() + digits, value).ec != std::errc()) {
    return refuse("value of " + std::string(part) + " exceeds u64");
  }
  rest.remove_prefix(digits);
  return value;
}

// Reading stops at the first character that cannot continue the list, and judging that character
// is left to the caller. On failure the view may already have moved past earlier identifiers.
std::expected<std::string, SemverError> take_identifiers(std::string_view& rest, Identifiers kind) {
  const std::string_view part =
      kind == Identifiers::prerelease ? "pre-release identifier" : "build metadata";
  const auto start = rest;
  for (;;) {
    const auto length = static_cast<std::size_t>(
        std::find_if_not(rest.begin(), rest.end(), is_identifier_char) - rest.begin());
    if (length == 0) return refuse("empty identifier segment in " + std::string(part));
    const auto identifier = rest.substr(0, length);
    // Only all-digit pre-release identifiers are held to this: "01" is refused, "0a" passes, and
    // build metadata may contain "01".
    if (kind == Identifiers::prerelease && length > 1 && identifier.front() == '0' &&
        std::all_of(identifier.begin(), identifier.end(), is_digit)) {
      return refuse("invalid leading zero in " + std::string(part));
    }
    rest.remove_prefix(length);
    if (rest.empty() || rest.front() != '.') break;
    rest.remove_prefix(1);
  }
  // The result is the part consumed from start, dots included. For "alpha.1+x" the view ends at
  // "+x", so 9 - 2 = 7 characters are kept: "alpha.1".
  return std::string(start.substr(0, start.size() - rest.size()));
}

}  // namespace scan

// All three numbers are required and blanks are not skipped, so "1.2" and " 1.2.3" both fail.
std::expected<Version, SemverError> Version::parse(std::string_view text) {
  std::string_view rest = text;
  Version version;
  static constexpr std::string_view kParts[] = {"major version number", "minor version number",
                                                "patch version number"};
  // Pointers in the same order as kParts let one loop fill the three numbers and name the right
  // part in errors.
  std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (rest.empty() || rest.front() != '.') {
        return std::unexpected(SemverError{
            rest.empty() ? "unexpected end of input while parsing " + std::string(kParts[i])
                         : "unexpected character " + scan::describe_char(rest.front()) + " after " +
                               std::string(kParts[i - 1])});
      }
      rest.remove_prefix(1);
    }
    auto number = scan::take_number(rest, kParts[i]);
    if (!number) return std::unexpected(number.error());
    *numbers[i] = *number;
  }
  // The hyphen must be tested before the plus. In "1.0.0+a-b" the hyphen comes after the plus and
  // belongs to the build metadata.
  if (rest.starts_with('-')) {
    rest.remove_prefix(1);
    auto pre = scan::take_identifiers(rest, scan::Identifiers::prerelease);
    if (!pre) return std::unexpected(pre.error());
    version.pre = std::move(*pre);
  }
  if (rest.starts_with('+')) {
    rest.remove_prefix(1);
    auto build = scan::take_identifiers(rest, scan::Identifiers::build);
    if (!build) return std::unexpected(build.error());
    version.build = std::move(*build);
  }
  if (!rest.empty()) {
    return std::unexpected(
        SemverError{"unexpected character " + scan::describe_char(rest.front()) + " in version"});
  }
  return version;
}

// Gives back the form that parse reads, adding the "-" and "+" that the stored parts do not
// contain.
std::string Version::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

namespace {

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The next dot-separated identifier of `rest`, taken off its front.
std::string_view next_identifier(std::string_view& rest) {
  const auto dot = rest.find('.');
  const auto identifier = rest.substr(0, dot);
  // The last identifier has no dot after it, and npos + 1 would wrap to 0 and leave the view
  // unchanged, so that case removes everything.
  rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot + 1);
  return identifier;
}

// Walks two identifier lists; `digits` orders two all-digit identifiers.
template <class DigitOrder>
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b,
                                         DigitOrder digits) {
  while (!a.empty() && !b.empty()) {
    const auto left = next_identifier(a);
    const auto right = next_identifier(b);
    const bool left_digits = all_digits(left);
    const bool right_digits = all_digits(right);
    std::strong_ordering order = std::strong_ordering::equal;
    if (left_digits && right_digits) {
      order = digits(left, right);
    } else if (left_digits != right_digits) {
      // An all-digit identifier sorts below one with other characters, so "1" comes before
      // "alpha".
      return left_digits ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = left <=> right;
    }
    if (order != 0) return order;
  }
  // When one list is a prefix of the other, the longer one is greater: "alpha" comes before
  // "alpha.1".
  return !a.empty() <=> !b.empty();
}

}  // namespace

std::strong_ordering compare_prerelease(std::string_view a, std::string_view b) {
  // Empty text means a release, which ranks above its pre-releases: 1.0.0-alpha is less than
  // 1.0.0.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();
  // Without leading zeros, the longer digit string is the larger number.
  return compare_identifiers(a, b, [](std::string_view left, std::string_view right) {
    // For 9 and 10 the sizes 1 and 2 decide; comparing the text alone would put "10" first.
    if (auto order = left.size() <=> right.size(); order != 0) return order;
    return left <=> right;
  });
}

std::strong_ordering compare_build(std::string_view a, std::string_view b) {
  // The opposite of the pre-release rule: a version without build metadata ranks below the same
  // version with it.
  if (a.empty() || b.empty()) return !a.empty() <=> !b.empty();
  return compare_identifiers(a, b, [](std::string_view left, std::string_view right) {
    auto value = [](std::string_view digits) {
      // Leading zeros are legal in build metadata, so they are stripped before sizes are compared.
      // For "00" the search finds nothing, min picks the size, and the value becomes empty, below
      // any nonzero number.
      return digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    };
    const auto left_value = value(left);
    const auto right_value = value(right);
    if (auto order = left_value.size() <=> right_value.size(); order != 0) return order;
    if (auto order = left_value <=> right_value; order != 0) return order;
    // Equal values are separated by their written length, so "1" comes before "01" and different
    // texts do not compare as equal.
    return left.size() <=> right.size();
  });
}

// Build metadata takes part in this order, although requirement matching ignores it. 1.0.0 and
// 1.0.0+a are therefore distinct here, yet "=1.0.0" accepts both.
std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  if (auto order = compare_prerelease(a.pre, b.pre); order != 0) return order;
  return compare_build(a.build, b.build);
}

}  // namespace vorlane_module_contracts::semver
