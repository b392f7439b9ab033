/*
 * Pins the exact text and the limits of the small records kept around a profile, and the path
 * rules they rest on. Writers are compared with literal text, and readers are then given that
 * text, altered copies of it and copies padded to a chosen size. The recovery plan is tested as a
 * plain function of three flags, with no folders made. Reading a record file and parsing its text
 * are separate steps: the first applies the size limit, the second the rules of the format.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>

#include "vorlane_host/profile/backup_receipt.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_host/profile/record_file.hpp"
#include "vorlane_host/profile/recovery_plan.hpp"
#include "vorlane_host/profile/restore_journal.hpp"
#include "vorlane_host/profile/transition_name.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::profile_upgrade {
namespace {

using vorlane_module_contracts::wire::NativePathV1;

TEST(TransitionNameTest, HashesTheCompactNativePathOfTheFolderName) {
  // SHA-256 of {"encoding":"unix_bytes","value":"cHJvZmlsZQ=="}.
  const std::string golden =
      ".vorlane-profile-eff09006ce80708fcbe2bae22a88e0042d090df59d1e31e486572d78c1991af9";
  // Three spellings give one hash, since only the last component counts: the parent, a trailing
  // slash and a missing parent make no difference.
  EXPECT_EQ(profile_lock::transition_name("/home/a/profile").value(), golden);
  EXPECT_EQ(profile_lock::transition_name("/elsewhere/x/y/profile/").value(), golden);
  EXPECT_EQ(profile_lock::transition_name("profile").value(), golden);
  // Names that are not UTF-8 hash their raw bytes.
  EXPECT_EQ(profile_lock::transition_name(std::string("/a/\xff\xfe"
                                                      "old"))
                .value(),
            ".vorlane-profile-e0f95622944eb75f61af1038dfabc6d22cf35c942a668b039eb331bd239169db");
  // These paths have no usable last name: the root and the empty path have none at all, and ".."
  // does not name a folder by itself.
  for (const char* bad : {"/", "", "/a/..", ".."}) {
    auto name = profile_lock::transition_name(bad);
    ASSERT_FALSE(name) << bad;
    EXPECT_EQ(name.error().code, "invalid_profile");
    EXPECT_EQ(name.error().message, "Некорректный профиль");
  }
}

TEST(ProfilePathsTest, LexicalRules) {
  EXPECT_EQ(last_component("/a/b/").value(), "b");
  EXPECT_EQ(parent_folder("/a/b/").value(), "/a");
  EXPECT_EQ(parent_folder("/a//b/./c").value(), "/a/b");
  EXPECT_FALSE(parent_folder("/"));
  // A path ending in ".." is refused, not resolved to "/": the rules work on the text and never
  // ask the disk.
  EXPECT_FALSE(parent_folder("/a/.."));
  EXPECT_EQ(parent_folder("/a").value(), "/");

  struct Case {
    const char* inner;
    const char* outer;
    bool within;
  };
  // Whole components are compared, not characters: "/a/bc" begins with the text "/a/b" and still
  // lies outside it. A folder counts as lying within itself, and doubled slashes, "." and a
  // trailing slash are ignored on both sides.
  for (const Case& c :
       {Case{"/a/b", "/a/b", true}, Case{"/a/b/c", "/a/b", true}, Case{"/a/bc", "/a/b", false},
        Case{"/a", "/a/b", false}, Case{"/a//b/./c", "/a/b/", true}}) {
    EXPECT_EQ(lies_within(c.inner, c.outer), c.within) << c.inner << " in " << c.outer;
  }

  struct Plain {
    const char* path;
    bool plain;
  };
  // An inner "." or a doubled slash is accepted, but a leading "." is not, so "./library.sqlite"
  // fails while "packages//a/./1" passes. A ".." is refused at the start as well as in the middle,
  // even where the path would end up back inside.
  for (const Plain& c : {Plain{"library.sqlite", true}, Plain{"packages/a/1/content.sqlite", true},
                         Plain{"packages//a/./1", true}, Plain{"./library.sqlite", false},
                         Plain{"../x", false}, Plain{"packages/../x", false},
                         Plain{"/library.sqlite", false}, Plain{"", false}, Plain{".", false}}) {
    EXPECT_EQ(is_plain_relative(c.path), c.plain) << c.path;
  }
  EXPECT_EQ(first_component("packages//a"), "packages");
}

// The two schema numbers differ, so a writer or reader that mixed them up would show. The modules
// stay empty to pin how an empty list is written, and no file needs to exist because the receipt
// functions used here work on text alone.
ProfileBackupReceipt sample_receipt() {
  ProfileBackupReceipt receipt;
  receipt.backup_id = "0b9e5a52-4c1f-4d5a-9c1e-5a8f1b2c3d4e";
  receipt.created_unix_seconds = "1700000000";
  receipt.core_version = "1.2.3";
  receipt.library_schema = 2;
  receipt.user_schema = 1;
  receipt.files.push_back(
      {NativePathV1::from_path("library.sqlite").value(), 4096, std::string(64, 'a')});
  receipt.packages.push_back({"en-ru", "v1"});
  return receipt;
}

TEST(BackupReceiptTest, WritesThePrettyLayoutAndReadsItBack) {
  const std::string expected =
      "{\n"
      "  \"backup_id\": \"0b9e5a52-4c1f-4d5a-9c1e-5a8f1b2c3d4e\",\n"
      "  \"created_unix_seconds\": \"1700000000\",\n"
      "  \"core_version\": \"1.2.3\",\n"
      "  \"library_schema\": 2,\n"
      "  \"user_schema\": 1,\n"
      "  \"files\": [\n"
      "    {\n"
      "      \"relative_path\": {\n"
      "        \"encoding\": \"unix_bytes\",\n"
      "        \"value\": \"bGlicmFyeS5zcWxpdGU=\"\n"
      "      },\n"
      "      \"bytes\": 4096,\n"
      "      \"sha256\": \"" +
      std::string(64, 'a') +
      "\"\n"
      "    }\n"
      "  ],\n"
      "  \"packages\": [\n"
      "    {\n"
      "      \"dictionary_id\": \"en-ru\",\n"
      "      \"dictionary_version\": \"v1\"\n"
      "    }\n"
      "  ],\n"
      "  \"modules\": []\n"
      "}";
  EXPECT_EQ(receipt_text(sample_receipt()), expected);
  EXPECT_EQ(parse_receipt(expected).value(), sample_receipt());
  // The reader must not depend on the layout: the compact form of the same receipt gives an equal
  // value.
  EXPECT_EQ(parse_receipt(vorlane_model::json::to_compact(sample_receipt())).value(),
            sample_receipt());
}

TEST(BackupReceiptTest, ReaderRules) {
  const std::string base = vorlane_model::json::to_compact(sample_receipt());
  // Replaces the first match of `from` in the compact receipt. The text must occur there, because
  // a failed find returns npos and replace then throws out_of_range.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = base;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // In "empty lists" the replacement closes `files` at once and leaves its old entry under an
  // unknown member `x`, so the text stays valid JSON. The two wide schema numbers lie on either
  // side of the u32 limit: 4294967295 is 2^32 - 1 and fits, 4294967296 does not.
  const Case cases[] = {
      {"extra member", with("{\"backup_id\"", "{\"comment\":[1,{}],\"backup_id\""), true},
      {"empty lists", with("\"files\":[", "\"files\":[],\"x\":["), true},
      {"largest u32", with("\"library_schema\":2", "\"library_schema\":4294967295"), true},
      {"backup_id twice", with("{\"backup_id\"", "{\"backup_id\":\"x\",\"backup_id\""), false},
      {"seconds as number",
       with("\"created_unix_seconds\":\"1700000000\"", "\"created_unix_seconds\":1700000000"),
       false},
      {"negative schema", with("\"library_schema\":2", "\"library_schema\":-1"), false},
      {"schema too wide", with("\"library_schema\":2", "\"library_schema\":4294967296"), false},
      {"missing modules", with(",\"modules\":[]", ""), false},
      {"second value", base + " {}", false},
      {"trailing white space", base + "\n\n", true},
  };
  for (const Case& c : cases) {
    auto receipt = parse_receipt(c.text);
    EXPECT_EQ(receipt.has_value(), c.accepted) << c.name;
    if (!receipt) {
      EXPECT_EQ(receipt.error().code, "invalid_data") << c.name;
    }
  }
}

TEST(RestoreJournalTest, CompactTextAndReaderRules) {
  RestoreJournal journal{NativePathV1::from_path("/p/.vorlane-restore-x").value(),
                         NativePathV1::from_path("/p/vorlane-preserved-x").value()};
  const std::string text = journal_text(journal);
  EXPECT_EQ(text,
            "{\"staged\":{\"encoding\":\"unix_bytes\",\"value\":\"L3AvLnZvcmxhbmUtcmVzdG9yZS14\"},"
            "\"preserved\":{\"encoding\":\"unix_bytes\",\"value\":"
            "\"L3Avdm9ybGFuZS1wcmVzZXJ2ZWQteA==\"}}");
  EXPECT_EQ(parse_journal(text + "\n\n").value(), journal);
  EXPECT_EQ(parse_journal(text + "{}").error().code, "invalid_data");
  // Puts a second `staged` member in front of the journal's own members; substr(1) drops the old
  // opening brace. A repeated member is refused, so neither value can silently win.
  auto repeated =
      parse_journal("{\"staged\":{\"encoding\":\"unix_bytes\",\"value\":\"\"}," + text.substr(1));
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().code, "invalid_data");
}

TEST(RecoveryPlanTest, EveryCombinationOfFolders) {
  using A = RecoveryAction;
  struct Case {
    bool profile, staged, preserved;
    A action;
  };
  // Three flags give 2^3 = 8 rows, and all are listed. Four are inconsistent: those with fewer
  // than two folders, except for a lone preserved one, and the row with all three.
  for (const Case& c :
       {Case{false, false, false, A::inconsistent}, Case{false, false, true, A::put_back_preserved},
        Case{false, true, false, A::inconsistent}, Case{false, true, true, A::move_staged_in},
        Case{true, false, false, A::inconsistent}, Case{true, false, true, A::nothing_to_move},
        Case{true, true, false, A::swap}, Case{true, true, true, A::inconsistent}}) {
    EXPECT_EQ(recovery_action(c.profile, c.staged, c.preserved), c.action)
        << c.profile << c.staged << c.preserved;
  }
}

TEST(RecordFileTest, BothSidesOfTheSizeLimit) {
  vorlane_testing::TestFolder folder;
  // The limit itself is still accepted and one byte more is refused. The content is only spaces,
  // which is no valid record, so this read looks at the length and leaves the parsing to others.
  for (std::size_t size : {kRecordFileLimit, kRecordFileLimit + 1}) {
    auto path = folder / ("record-" + std::to_string(size));
    std::ofstream(path, std::ios::binary) << std::string(size, ' ');
    auto text = read_record_file(path);
    if (size <= kRecordFileLimit) {
      ASSERT_TRUE(text) << size;
      EXPECT_EQ(text->size(), size);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().code, "invalid_data");
    }
  }
  // A missing file has its own code, which lets a caller tell an absent record from a bad one.
  EXPECT_EQ(read_record_file(folder / "missing").error().code, "file_not_found");
}

// The journal's bound is what its writer can make: two absolute paths as
// long as the system takes.
TEST(RecordFileTest, TheLongestJournalReadsBackAndOneByteMoreIsRefused) {
  vorlane_testing::TestFolder folder;
  // One slash and PATH_MAX - 2 letters make PATH_MAX - 1 bytes, the longest path that still leaves
  // room for the closing null byte.
  const std::string longest = "/" + std::string(PATH_MAX - 2, 'p');
  const RestoreJournal journal{NativePathV1::from_path(longest).value(),
                               NativePathV1::from_path(longest).value()};
  const std::string text = journal_text(journal);
  ASSERT_LE(text.size(), kRestoreJournalLimit);
  for (std::size_t size : {kRestoreJournalLimit, kRestoreJournalLimit + 1}) {
    auto path = folder / ("journal-" + std::to_string(size));
    // Newlines pad the text to the wanted size, and the parser skips white space after the value,
    // so the file at the limit still holds the same journal. The assertion above keeps `size -
    // text.size()` from wrapping below zero.
    std::ofstream(path, std::ios::binary) << text << std::string(size - text.size(), '\n');
    auto read = read_record_file(path, kRestoreJournalLimit);
    if (size == kRestoreJournalLimit) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(parse_journal(*read).value(), journal);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().code, "invalid_data");
    }
  }
}

}  // namespace
}  // namespace vorlane_host::profile_upgrade
