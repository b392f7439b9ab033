/*
 * Checks the parsing, ordering and matching of versions and version requirements. The syntax tests
 * run tables through expect_verdict, with kReads standing for texts that must parse and a full
 * message for the others. The ordering and matching tests use v() to turn literals into versions,
 * so they rely on the syntax covered before. Expected messages are exact wording, and a change to
 * a parser message has to be repeated here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlane_module_contracts/semver/version.hpp"
#include "vorlane_module_contracts/semver/version_requirement.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_module_contracts::semver {
namespace {

using vorlane_testing::expect_verdict;
using vorlane_testing::kReads;

// ASSERT needs a function that returns void, so a bad literal is recorded with EXPECT and a
// default version is returned. The calling test goes on instead of reading an empty result.
Version v(std::string_view text) {
  auto version = Version::parse(text);
  EXPECT_TRUE(version) << text;
  return version.value_or(Version{});
}

TEST(VersionTest, SyntaxAndRoundTrip) {
  // 18446744073709551615 is the largest 64-bit unsigned number and still reads; one more
  // overflows. Leading zeros are refused in the three numbers and in purely numeric pre-release
  // parts, so "-01" fails. "-0a" passes because it holds a letter, and "+01" passes because build
  // metadata has no such rule.
  struct Case {
    const char* text;
    std::string_view error;
  } cases[] = {
      {"0.0.0", kReads},
      {"1.2.3-alpha.0.x-y+build.007.-", kReads},
      {"18446744073709551615.0.0", kReads},
      {"18446744073709551616.0.0", "value of major version number exceeds u64"},
      {"1.2", "unexpected end of input while parsing patch version number"},
      {"1.2.3.4", "unexpected character '.' in version"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1.2.3 ", "unexpected character ' ' in version"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-0a", kReads},
      {"1.2.3+01", kReads},
      {"1.2.3-a_b", "unexpected character '_' in version"},
      {"1.2.3+b+c", "unexpected character '+' in version"},
  };
  for (const auto& c : cases) {
    auto version = Version::parse(c.text);
    expect_verdict(version, c.error, c.text);
    // The text is compared only for versions that parsed, and it must come back unchanged, zeros
    // in build metadata included.
    if (version) {
      EXPECT_EQ(version->text(), c.text);
    }
  }
}

TEST(VersionTest, TotalOrderWithBuildMetadataLast) {
  // Numeric parts compare as numbers, so 2 comes before 10, and they come before parts with
  // letters. A longer list follows its own prefix, and a pre-release precedes its release. Build
  // metadata takes part in the order too: "+1" precedes "+01", where the numbers are equal and the
  // extra zero decides, and both precede "+2".
  const std::vector<std::string> ascending = {
      "1.0.0-0", "1.0.0-2",   "1.0.0-10", "1.0.0-a", "1.0.0-a.1", "1.0.0-alpha", "1.0.0-alpha.beta",
      "1.0.0",   "1.0.0+0",   "1.0.0+00", "1.0.0+1", "1.0.0+01",  "1.0.0+2",     "1.0.0+10",
      "1.0.0+a", "1.0.0+a.1", "1.0.1",    "1.1.0",   "2.0.0",     "10.0.0"};
  // Each of the 20 versions is compared with all 20, itself included, so the 400 results also
  // check equality and that swapping the sides reverses the answer.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(v(ascending[i]) <=> v(ascending[j]), i <=> j)
          << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(VersionRequirementTest, Syntax) {
  // Spaces around a comparator are skipped, but a tab is not. An empty text is an error and does
  // not mean "anything"; that is written "*", which must stand alone. A pre-release may follow
  // only a complete version: in "1.2-pre" the comparator ends after 1.2, so the parser expects a
  // comma at the hyphen.
  struct Case {
    const char* text;
    std::string_view error;
  } cases[] = {
      {"*", kReads},
      {" x ", kReads},
      {"1.x.X", kReads},
      {"=1", kReads},
      {">= 1.2 , < 2", kReads},
      {"1.2.3+build", kReads},
      {"^1.2.3-rc.1", kReads},
      {"", "unexpected end of input while parsing major version number"},
      {"word", "unexpected character 'w' while parsing major version number"},
      {"1.2.3 2", "expected comma between comparators, found '2'"},
      {"1.*.3", "unexpected character after wildcard in version requirement"},
      {"*, 1", "wildcard must be the only comparator of a requirement"},
      {"1, *", "wildcard must be the only comparator of a requirement"},
      {"^*", "unexpected character '*' while parsing major version number"},
      {"01.2", "invalid leading zero in major version number"},
      {"1.2-pre", "expected comma between comparators, found '-'"},
      {"1.2.3,", "unexpected end of input while parsing major version number"},
      {"\t1", "unexpected character byte 0x09 while parsing major version number"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"v1", "unexpected character 'v' while parsing major version number"},
  };
  for (const auto& c : cases) {
    expect_verdict(VersionRequirement::parse(c.text), c.error, c.text);
  }
}

TEST(VersionRequirementTest, Matching) {
  // A part left out of a comparator stands for the whole range: ">1.2" refuses 1.2.9 and starts at
  // 1.3.0, while "<=1.2" still admits 1.2.9. For pre-releases, lying between the bounds is not
  // enough. ">=1.0.0-alpha, <2" admits 1.0.0-beta, since a comparator names a pre-release of
  // 1.0.0, but not 1.5.0-beta. Build metadata is ignored when matching, although it counts in the
  // order above.
  struct Case {
    const char* requirement;
    const char* version;
    bool admitted;
  } cases[] = {
      // caret: the left-most non-zero part may not change
      {"^1.2.3", "1.2.3", true},
      {"^1.2.3", "1.9.0", true},
      {"^1.2.3", "1.2.2", false},
      {"^1.2.3", "2.0.0", false},
      {"1", "1.0.0", true},
      {"1", "1.99.0", true},
      {"1", "2.0.0", false},
      {"^0.2.3", "0.2.9", true},
      {"^0.2.3", "0.3.0", false},
      {"^0.0.3", "0.0.3", true},
      {"^0.0.3", "0.0.4", false},
      {"^0.0", "0.0.9", true},
      {"^0.0", "0.1.0", false},
      {"^0", "0.9.0", true},
      {"^0", "1.0.0", false},
      // tilde: the minor may not change
      {"~1.2.3", "1.2.9", true},
      {"~1.2.3", "1.3.0", false},
      {"~1.2.3", "1.2.2", false},
      {"~1", "1.9.0", true},
      {"~0.0.3", "0.0.4", true},
      {"~0.0.3", "0.1.0", false},
      // wildcards and comparators
      {"*", "7.0.0", true},
      {"1.*", "1.5.0", true},
      {"1.*", "2.0.0", false},
      {"1.2.x", "1.2.7", true},
      {"1.2.x", "1.3.0", false},
      {">1.2", "1.2.9", false},
      {">1.2", "1.3.0", true},
      {"<=1.2", "1.2.9", true},
      {"<=1.2", "1.3.0", false},
      {"=1.2.3", "1.2.4", false},
      {">=1.2, <1.5", "1.4.9", true},
      {">=1.2, <1.5", "1.5.0", false},
      {">=1.2, <1.5", "1.1.0", false},
      // pre-releases only where a comparator names them
      {"*", "1.0.0-alpha", false},
      {"^1.2.3", "1.3.0-beta", false},
      {"<1.2.3", "1.2.3-beta", false},
      {"^1.2.3-alpha", "1.2.3-beta", true},
      {"^1.2.3-alpha", "1.2.3", true},
      {"^1.2.3-alpha", "1.2.4-alpha", false},
      {"^1.2.3-beta", "1.2.3-alpha", false},
      {">=1.0.0-alpha, <2", "1.0.0-beta", true},
      {">=1.0.0-alpha, <2", "1.5.0-beta", false},
      {"1.2.3+abc", "1.2.3+def", true},
  };
  for (const auto& c : cases) {
    auto requirement = VersionRequirement::parse(c.requirement);
    // The next statement dereferences the result, so a requirement that does not parse has to stop
    // the test here.
    ASSERT_TRUE(requirement) << c.requirement;
    EXPECT_EQ(requirement->matches(v(c.version)), c.admitted)
        << c.requirement << " ? " << c.version;
  }
}

}  // namespace
}  // namespace vorlane_module_contracts::semver
