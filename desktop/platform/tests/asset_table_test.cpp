/*
 * Checks the asset table built from the test folder: `find` takes exact keys, while `resolve` maps
 * request paths to keys with fallbacks. A small table made by hand covers the case where no
 * fallback exists.
 */
#include "vorlane_desktop_platform/assets/asset_table.hpp"

#include <gtest/gtest.h>

#include "platform_test_assets.hpp"

namespace vorlane_desktop::platform {
namespace {

std::string text_of(const Asset& asset) {
  return std::string(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());
}

TEST(AssetTable, EmbedsEveryFileOfTheFolderUnderItsKey) {
  const AssetTable& table = platform_test_assets();
  EXPECT_EQ(table.size(), 4u);
  const Asset* script = table.find("/app.js");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(text_of(*script), "export const x = 1;\n");
  ASSERT_NE(table.find("/docs/index.html"), nullptr);
  // Keys begin with a slash, and `find` does not add one.
  EXPECT_EQ(table.find("app.js"), nullptr);
}

TEST(AssetTable, ResolvesRequestsWithTheFallbacks) {
  struct Case {
    const char* path;
    const char* key;
  };
  // A missing leading slash is added, then a page may be found by its name without ".html" or by
  // its folder. What matches nothing gets "/index.html", as do "/docs/" with its trailing slash
  // and the wrongly cased "/APP.JS".
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/app.js", "/app.js"},
      {"app.js", "/app.js"},
      {"/guide", "/guide.html"},
      {"/guide.html", "/guide.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/index.html"},
      {"/missing.js", "/index.html"},
      {"/APP.JS", "/index.html"},
      {"/docs/index", "/docs/index.html"},
  };
  const AssetTable& table = platform_test_assets();
  for (const Case& c : cases) {
    const Asset* asset = table.resolve(c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
  }
}

TEST(AssetTable, FailsOnlyWhenIndexIsMissingToo) {
  // Static, so the bytes outlive the table that refers to them.
  static const std::byte bytes[] = {std::byte{'x'}};
  AssetTable table({{"/a.js", bytes}});
  EXPECT_EQ(table.resolve("/b.js"), nullptr);
  EXPECT_EQ(table.resolve("/"), nullptr);
  ASSERT_NE(table.resolve("/a.js"), nullptr);
  EXPECT_EQ(table.resolve("/a"), nullptr) << "a.js is not a.html";
}

}  // namespace
}  // namespace vorlane_desktop::platform
