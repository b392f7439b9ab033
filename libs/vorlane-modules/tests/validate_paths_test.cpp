/*
 * Runs lists of module paths through validate_paths() and checks whether each list is accepted or
 * which code and message it gets. The first tables hold single paths, judged on their own; the
 * later ones hold several, where paths clash with each other or the order of failures matters.
 */
#include "vorlane_modules/paths/validate_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlane_modules::paths {
namespace {

// When the code is null the message is not looked at.
struct Case {
  std::vector<std::string> paths;
  const char* code;  // nullptr: accepted
  const char* message;
};

std::string path_of_bytes(std::size_t size) {
  // The prefix "payload/" takes 8 bytes, so 1024 gives 1016 letters. A size below 8 would wrap
  // around.
  return "payload/" + std::string(size - 8, 'a');
}

// "é" composed (U+00E9) and decomposed (e + U+0301).
const std::string kComposed = "payload/\xC3\xA9";
// Different bytes, same visible character: these collide only if paths are normalised before they
// are compared.
const std::string kDecomposed = "payload/e\xCC\x81";

void run(const std::vector<Case>& cases) {
  for (const auto& row : cases) {
    // Labels a failure with the last path of the row; an empty list has no back() to read.
    SCOPED_TRACE(row.paths.empty() ? std::string("(none)") : row.paths.back());
    auto result = validate_paths(row.paths);
    if (row.code == nullptr) {
      EXPECT_TRUE(result) << result.error();
      continue;
    }
    // Fatal, because error() must not be read from a success. It also ends this table, so later
    // rows are not run.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, row.code);
    EXPECT_EQ(result.error().message, row.message);
    EXPECT_TRUE(result.error().details.is_null());
  }
}

constexpr const char* kInvalid = kPathInvalidCode;
constexpr const char* kBadPath = kPathInvalidMessage;

// Rows sit on both sides of a limit: 1024 bytes pass and 1025 fail, U+009F is refused as a control
// character and U+00A0 is not. A segment may start with a dot but not end with one, which is why
// "..." fails and ".hidden" passes.
TEST(ValidatePathsTest, EachPathFollowsThePortableRules) {
  run({
      {{"payload/a"}, nullptr, nullptr},
      {{path_of_bytes(1024)}, nullptr, nullptr},
      {{path_of_bytes(1025)}, kInvalid, kBadPath},
      {{"payload/"}, kInvalid, kBadPath},
      {{"payload"}, kInvalid, kBadPath},
      {{"Payload/a"}, kInvalid, kBadPath},
      {{"other/a"}, kInvalid, kBadPath},
      // rule 2
      {{"payload/a\\b"}, kInvalid, kBadPath},
      {{"payload/a:b"}, kInvalid, kBadPath},
      {{"payload/a|b"}, kInvalid, kBadPath},
      {{"payload/a<b"}, kInvalid, kBadPath},
      {{"payload/a>b"}, kInvalid, kBadPath},
      {{"payload/a\"b"}, kInvalid, kBadPath},
      {{"payload/a?b"}, kInvalid, kBadPath},
      {{"payload/a*b"}, kInvalid, kBadPath},
      // rule 3
      {{"payload/a\x1F"}, kInvalid, kBadPath},
      {{"payload/a\x7F"}, kInvalid, kBadPath},
      {{"payload/a\xC2\x85"}, kInvalid, kBadPath},
      {{"payload/a\xC2\x9F"}, kInvalid, kBadPath},
      {{"payload/a\xC2\xA0"}, nullptr, nullptr},
      {{"payload/a b"}, nullptr, nullptr},
      // rule 4
      {{"payload/a//b"}, kInvalid, kBadPath},
      {{"payload/./a"}, kInvalid, kBadPath},
      {{"payload/a/../b"}, kInvalid, kBadPath},
      {{"payload/a/"}, kInvalid, kBadPath},
      // rule 5
      {{"payload/a "}, kInvalid, kBadPath},
      {{"payload/a."}, kInvalid, kBadPath},
      {{"payload/ a"}, kInvalid, kBadPath},
      {{"payload/x/.../y"}, kInvalid, kBadPath},
      {{"payload/.hidden"}, nullptr, nullptr},
  });
}

// The stem is the part of a segment before its first dot, compared without regard to case, so
// "AUX.tar.gz" is refused, as is a folder named "aux". Digits 1 to 9 count, and so do superscript
// ones; "com0" and "com10" are ordinary names.
TEST(ValidatePathsTest, WindowsDeviceNamesAreRefusedAsStems) {
  run({
      {{"payload/con.txt"}, kInvalid, kBadPath},
      {{"payload/Con"}, kInvalid, kBadPath},
      {{"payload/prn"}, kInvalid, kBadPath},
      {{"payload/nul"}, kInvalid, kBadPath},
      {{"payload/x/AUX.tar.gz"}, kInvalid, kBadPath},
      {{"payload/aux/x.js"}, kInvalid, kBadPath},
      {{"payload/com1.js"}, kInvalid, kBadPath},
      {{"payload/COM9"}, kInvalid, kBadPath},
      {{"payload/lpt1"}, kInvalid, kBadPath},
      {{"payload/lpt\xC2\xB3"}, kInvalid, kBadPath},
      {{"payload/com\xC2\xB9.txt"}, kInvalid, kBadPath},
      {{"payload/conin$"}, kInvalid, kBadPath},
      {{"payload/conout$.log"}, kInvalid, kBadPath},
      {{"payload/com0"}, nullptr, nullptr},
      {{"payload/lpt0"}, nullptr, nullptr},
      {{"payload/com10"}, nullptr, nullptr},
      {{"payload/console"}, nullptr, nullptr},
      {{"payload/nul_x"}, nullptr, nullptr},
      {{"payload/.con"}, nullptr, nullptr},
      {{"payload/com\xC2\xB4"}, nullptr, nullptr},
  });
}

// Names are compared after case folding, where "ß" equals "ss". A file may not also be a folder of
// another path, at whatever depth and in either order. Whole segments are compared, so "lib.js"
// does not clash with "lib/". The literal is split before "e" because that letter would otherwise
// be read as part of the hex escape.
TEST(ValidatePathsTest, PathsNamingOneFileSomewhereCollide) {
  run({
      {{"payload/a.js", "payload/A.js"}, kPathCollisionCode, kSameKeyMessage},
      {{"payload/STRASSE",
        "payload/stra\xC3\x9F"
        "e"},
       kPathCollisionCode,
       kSameKeyMessage},
      {{kComposed, kDecomposed}, kPathCollisionCode, kSameKeyMessage},
      {{"payload/a.js", "payload/b.js"}, nullptr, nullptr},
      {{"payload/lib", "payload/lib/x.js"}, kPathCollisionCode, kFileIsFolderMessage},
      {{"payload/lib/x.js", "payload/lib"}, kPathCollisionCode, kFileIsFolderMessage},
      {{"payload/LIB", "payload/lib/x.js"}, kPathCollisionCode, kFileIsFolderMessage},
      {{"payload/lib/a/b.js", "payload/LIB/A"}, kPathCollisionCode, kFileIsFolderMessage},
      {{"payload/lib.js", "payload/lib/x.js"}, nullptr, nullptr},
      {{"payload/lib/x.js", "payload/lib/y.js"}, nullptr, nullptr},
  });
}

// Repeats are found while the paths are checked one by one, but folder clashes only count once
// each path has passed. So a bad third path loses to a repeat in the second and wins over a folder
// clash between the first two.
TEST(ValidatePathsTest, FirstFailureInManifestOrderWins) {
  run({
      // A repeat before a bad path reports the repeat.
      {{"payload/a", "payload/A", "payload/con"}, kPathCollisionCode, kSameKeyMessage},
      // A bad path before the folder clash reports the bad path.
      {{"payload/lib", "payload/lib/x.js", "payload/a:b"}, kInvalid, kBadPath},
      {{}, nullptr, nullptr},
  });
}

}  // namespace
}  // namespace vorlane_modules::paths
