/*
 * Checks the three pure functions behind resource keys, each with plain input and output and no
 * package on disk. safe_resource_key either refuses a key or returns its canonical spelling,
 * fold_resource_key turns spellings into one comparison form, and mime picks a content type from
 * the name's ending.
 */
#include <gtest/gtest.h>

#include "vorlane_storage/package/resource_key.hpp"

namespace vorlane_storage::package {
namespace {

// Accepted keys end up with backslashes and exactly one leading backslash, their case untouched.
// Empty, "." and ".." segments, drive prefixes and control characters are refused, and so is a
// leading "/", although a leading "\" is accepted.
TEST(ResourceKeyTest, CanonicalKeys) {
  struct Case {
    std::string key;
    const char* canonical;  // nullptr: refused
  };
  const Case cases[] = {
      {"img/a.png", "\\img\\a.png"},
      {"\\img\\a.png", "\\img\\a.png"},
      {"img\\a.png", "\\img\\a.png"},
      {"\\Img\\A.PNG", "\\Img\\A.PNG"},
      {"a b.png", "\\a b.png"},
      {"\\\\img\\a.png", nullptr},
      {"/img/a.png", nullptr},
      {"..\\x.png", nullptr},
      {"a/./b.png", nullptr},
      {"a//b.png", nullptr},
      {"a/", nullptr},
      {"", nullptr},
      {"\\", nullptr},
      {"C:\\x.png", nullptr},
      {"a\tb.png", nullptr},
      {"a\x7f.png", nullptr},
      {"a\xc2\x85.png", nullptr},            // U+0085
      {"a\xc2\xa0.png", "\\a\xc2\xa0.png"},  // U+00A0 is no control character
  };
  for (const auto& c : cases) {
    auto canonical = safe_resource_key(c.key);
    if (c.canonical == nullptr) {
      ASSERT_FALSE(canonical) << c.key;
      EXPECT_EQ(canonical.error().code, "unsafe_resource_path");
      EXPECT_EQ(canonical.error().message, "Недопустимый путь ресурса");
    } else {
      ASSERT_TRUE(canonical) << c.key;
      EXPECT_EQ(*canonical, c.canonical);
    }
  }
}

TEST(ResourceKeyTest, FoldingJoinsCaseAndCompositionButKeepsBlanks) {
  EXPECT_EQ(fold_resource_key("\\Img\\A.PNG"), "\\img\\a.png");
  // "É" composed and decomposed fold alike.
  EXPECT_EQ(fold_resource_key("\\\xc3\x89.png"), fold_resource_key("\\E\xcc\x81.png"));
  EXPECT_EQ(fold_resource_key("\\a  B.png"), "\\a  b.png");
}

// Case is ignored and only the part after the last dot counts, so "archive.tar.gz" is looked up as
// "gz". Without a dot the whole name is the extension: "png" matches, "README" falls back. The
// match is exact, hence "flacc" is unknown.
TEST(ResourceKeyTest, MimeTypes) {
  struct Case {
    const char* key;
    const char* mime;
  };
  const Case cases[] = {
      {"Photo.JPEG", "image/jpeg"},
      {"photo.jpg", "image/jpeg"},
      {"sound.Mp3", "audio/mpeg"},
      {"voice.spx", "audio/ogg"},
      {"a.opus", "audio/ogg"},
      {"a.svg", "image/svg+xml"},
      {"a.css", "text/css"},
      {"a.m4a", "audio/mp4"},
      {"archive.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"png", "image/png"},
      {"a.", "application/octet-stream"},
      {"a.flacc", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime(c.key), c.mime) << c.key;
}

}  // namespace
}  // namespace vorlane_storage::package
