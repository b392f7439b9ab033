#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vorlane_desktop/import_sources/mdx.hpp"

namespace vorlane_desktop::import_sources::mdx {
namespace {

TEST(MdxNames, VolumesByLowerCasedStemAndNumber) {
  struct Case {
    const char* path;
    const char* stem;
    std::optional<std::uint64_t> volume;
  };
  const Case cases[] = {
      {"/d/dict.mdd", "dict", 0},
      {"/d/Dict.MDD", "dict", 0},
      {"/d/dict.1.mdd", "dict", 1},
      {"/d/DICT.10.Mdd", "dict", 10},
      {"/d/dict.18446744073709551615.mdd", "dict", UINT64_MAX},
      {"/d/dict.18446744073709551616.mdd", "dict", std::nullopt},
      {"/d/dict.x.mdd", "dict", std::nullopt},
      {"/d/dict..mdd", "dict", std::nullopt},
      {"/d/dict.-1.mdd", "dict", std::nullopt},
      {"/d/dict.1.css", "dict", std::nullopt},
      {"/d/dictionary.mdd", "dict", std::nullopt},
      // Full Unicode rules: Cyrillic and Greek capitals, a final sigma.
      {"/d/СЛОВАРЬ.2.mdd", "словарь", 2},
      {"/d/ΛΕΞΙΣ.mdd", "λεξις", 0},
      {"/d/\xff.mdd", "\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(is_volume(c.path, c.stem), c.volume) << c.path;
}

TEST(MdxNames, ExtensionsIgnoreAsciiCaseOnly) {
  EXPECT_TRUE(has_extension("/d/a.MDX", "mdx"));
  EXPECT_TRUE(has_extension("a.b.Css", "css"));
  EXPECT_FALSE(has_extension("/d/mdx", "mdx"));
  EXPECT_FALSE(has_extension("/d/.mdx", "mdx"));
  EXPECT_FALSE(has_extension("/d/a.mdxx", "mdx"));
  EXPECT_EQ(lower_case("ΑΣ"), "ας");
  EXPECT_EQ(lower_case("İ"), "i\xcc\x87");
  EXPECT_EQ(lower_case("\xc0\x80"), std::nullopt);
}

}  // namespace
}  // namespace vorlane_desktop::import_sources::mdx
