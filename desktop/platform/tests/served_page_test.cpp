/*
 * Checks how a page is made ready to serve: a fresh nonce is created, it takes the place of each
 * placeholder in the HTML with a count of the replacements, and a content type is picked from the
 * asset's key.
 */
#include "vorlane_desktop_platform/page/served_page.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vorlane_desktop::platform {
namespace {

TEST(ScriptNonce, IsFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string nonce = new_script_nonce();
    EXPECT_EQ(nonce.size(), 24u);  // 16 bytes in padded Base64
    seen.insert(nonce);
  }
  // A set drops duplicates, so 64 entries mean that no nonce came twice.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ScriptNonce, ReplacesEveryPlaceholder) {
  struct Case {
    const char* html;
    const char* text;
    std::size_t replaced;
  };
  // A placeholder one underscore short stays as it is. The byte FF is not valid UTF-8 and comes
  // out as U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {"<meta content=\"__VORLANE_SCRIPT_NONCE__\">", "<meta content=\"N1\">", 1},
      {"__VORLANE_SCRIPT_NONCE__ __VORLANE_SCRIPT_NONCE__", "N1 N1", 2},
      {"<p>none</p>", "<p>none</p>", 0},
      {"__VORLANE_SCRIPT_NONCE_", "__VORLANE_SCRIPT_NONCE_", 0},
      {"a\xff"
       "b __VORLANE_SCRIPT_NONCE__",
       "a\xef\xbf\xbd"
       "b N1",
       1},
  };
  for (const Case& c : cases) {
    NoncedHtml out = replace_script_nonce(c.html, "N1");
    EXPECT_EQ(out.text, c.text) << c.html;
    EXPECT_EQ(out.replaced, c.replaced) << c.html;
  }
}

TEST(MimeTypes, FollowTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  // Upper case in an extension does not matter, and a dot in a folder's name, as in /dir.d/file,
  // starts no extension.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-1a2b3c4d.js", "text/javascript"},
      {"/assets/index-1a2b3c4d.css", "text/css"},
      {"/assets/search-1a2b3c4d.svg", "image/svg+xml"},
      {"/assets/fira-sans-latin-400-normal-1a2b3c4d.woff2", "font/woff2"},
      {"/assets/fira-sans-latin-400-normal-1a2b3c4d.woff", "font/woff"},
      {"/licenses/Fira-Sans-OFL-1.1.txt", "text/plain"},
      {"/a.JSON", "application/json"},
      {"/icon.png", "image/png"},
      {"/noextension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/a.unknown", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_type_for(c.key), c.type) << c.key;
}

}  // namespace
}  // namespace vorlane_desktop::platform
