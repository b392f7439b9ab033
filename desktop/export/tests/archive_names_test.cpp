/*
 * Checks how a media key becomes an archive path and how a name is looked up in a list.
 * archive_name() runs over a table of keys and results; ArchiveNames is tested for an exact match
 * first, then for one that ignores ASCII case and must be unique.
 */
#include "vorlane_desktop/dsl_export/archive_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlane_desktop::dsl_export {
namespace {

TEST(ArchiveNames, NameOfEachKey) {
  // Leading separators go and backslashes turn into slashes, but an empty, "." or ".." component,
  // a colon or a control character rejects the key. The explicit length of 3 keeps the NUL and the
  // letter after it.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"img\\a.png", "img/a.png"},
      {"\\img\\a.png", "img/a.png"},
      {"/\\//a.png", "a.png"},
      {"snd/a b.wav", "snd/a b.wav"},
      {"слово.png", "слово.png"},
      {"a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},  // U+00A0 is no control character
      {"../x", std::nullopt},
      {"c:x", std::nullopt},
      {"", std::nullopt},
      {"//", std::nullopt},
      {"a//b", std::nullopt},
      {"a/./b", std::nullopt},
      {"a/..", std::nullopt},
      {"a/", std::nullopt},
      {".", std::nullopt},
      {"a\tb", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"a\x7F", std::nullopt},
      {"a\xC2\x85", std::nullopt},  // U+0085
      {"a\xC2\x9F", std::nullopt},  // U+009F
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(archive_name(key), name) << key;
}

TEST(ArchiveNames, FindsExactThenTheOneFoldedName) {
  // The first two fold to the same name, so each is found only by its exact spelling; snd/A.wav
  // has no such twin.
  const std::vector<std::string> list = {"img/pic.png", "IMG/PIC.png", "snd/A.wav", "Ж.png"};
  const ArchiveNames names(list);
  EXPECT_EQ(names.find("img/pic.png"), "img/pic.png");
  EXPECT_EQ(names.find("IMG/PIC.png"), "IMG/PIC.png");
  EXPECT_EQ(names.find("Img/Pic.png"), std::nullopt);  // two fold alike
  EXPECT_EQ(names.find("SND/a.WAV"), "snd/A.wav");
  EXPECT_EQ(names.find("ж.png"), std::nullopt);  // only ASCII letters fold
  EXPECT_EQ(names.find("none"), std::nullopt);
  EXPECT_EQ(ArchiveNames().find(""), std::nullopt);
}

}  // namespace
}  // namespace vorlane_desktop::dsl_export
