/*
 * Checks the two ways a result gets its name: a title is always turned into a usable folder name,
 * while a name given by the user is only judged valid or not. The last test checks how a taken
 * path is recognised.
 */
#include "vorlane_desktop/export_jobs/result_name.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::export_jobs {
namespace {

// Each letter takes two bytes in UTF-8, so limits in bytes and in letters differ: 300 letters are
// 600 bytes, and a cut at 180 bytes leaves 90.
std::string cyrillic(std::size_t letters) {
  std::string text;
  for (std::size_t i = 0; i < letters; ++i) text += "ж";
  return text;
}

TEST(ExportFolderName, Table) {
  struct Case {
    std::string title;
    std::string name;
  };
  // Forbidden characters become "_", outer spaces and trailing dots go, and a title left empty or
  // reserved falls back to "Словарь".
  const std::vector<Case> cases = {
      {"  My: Dict?.  ", "My_ Dict_"},
      {"con", "Словарь"},
      {". . ..", "Словарь"},
      {"", "Словарь"},
      {cyrillic(300), cyrillic(90)},
      {"a\"b*c/d<e>f|g\\h\ti", "a_b_c_d_e_f_g_h_i"},
      {"Name\xC2\x85", "Name"},  // U+0085 is White_Space: trimmed
      {"Name\xC2\x9F"
       "x",
       "Name_x"},  // U+009F: a control character
      {"Dict . ", "Dict"},
      {"aux.txt", "Словарь"},
      {"Dictionary", "Dictionary"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_folder_name(c.title), c.name) << c.title;
  EXPECT_EQ(export_folder_name(cyrillic(300)).size(), 180u);
}

TEST(ExportFolderName, CutsBeforeACharacterAcrossByte180) {
  // 179 ASCII bytes and then a two-byte letter: byte 180 falls inside it.
  const std::string title = std::string(179, 'a') + "ж" + "tail";
  EXPECT_EQ(export_folder_name(title), std::string(179, 'a'));
}

TEST(InvalidName, Table) {
  struct Case {
    std::string name;
    bool invalid;
  };
  // Reserved names match in any case and with any extension, but only whole: "COM10" and "lpt"
  // pass. The last row is not valid UTF-8.
  const std::vector<Case> cases = {
      {"", true},
      {".hidden", true},
      {"ends.", true},
      {"aux.txt", true},
      {"LPT1", true},
      {"lpt1.dsl", true},
      {"Con", true},
      {"nul", true},
      {"say \"hi\"", true},
      {"a:b", true},
      {"a/b", true},
      {"a\x7F", true},
      {std::string(221, 'x'), true},
      {std::string(220, 'x'), false},
      {"COM10", false},
      {"lpt", false},
      {"My Dict", false},
      {"Словарь", false},
      {"\xFF\xFE", true},
  };
  for (const auto& c : cases) EXPECT_EQ(invalid_name(c.name), c.invalid) << c.name;
}

TEST(Occupied, SeesADanglingLinkAndNothingElse) {
  vorlane_testing::TestFolder folder;
  std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
  // A check that follows links would call this path free, although the name is taken.
  EXPECT_TRUE(*occupied(folder / "dangling"));
  EXPECT_FALSE(*occupied(folder / "free"));
}

}  // namespace
}  // namespace vorlane_desktop::export_jobs
