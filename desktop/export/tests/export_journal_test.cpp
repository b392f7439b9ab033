/*
 * Checks the journal that lets leftover export work folders be removed at a later start. record()
 * ties the two ends together: a journal file holds the work folder's path as JSON, and a marker
 * inside that folder holds the journal file's name. recover() deletes only when both ends agree
 * and neither is reached through a link. Most tests plant such a pair by hand, spoil one condition
 * and check that nothing went. The last two swap a folder for a link between the checks and the
 * deletion.
 */
#include "vorlane_desktop/export_recovery/export_journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::export_recovery {
namespace {

namespace stdfs = std::filesystem;

void write(const stdfs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, so comparing with known content also proves that the
// file still exists.
std::string read(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The rows with a relative path and with ".." rely on the path being encoded as given, not made
// absolute or normalised.
std::string journal_text(const stdfs::path& path) {
  return vorlane_model::json::to_compact(
      *vorlane_module_contracts::wire::NativePathV1::from_path(path));
}

mode_t mode_of(const stdfs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

class ExportJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(journal_);
    stdfs::create_directories(destination_);
  }

  // A work folder with a file in it, its marker naming `name`, and the
  // journal file `name` recording `recorded` (the folder by default).
  stdfs::path plant(const std::string& name, std::string marker = {},
                    std::optional<std::string> content = std::nullopt) {
    // The folder name is fixed so that tests can work out its path, and the journal text for it,
    // before planting.
    const auto work = destination_ / ".vorlane-export-abc123";
    stdfs::create_directories(work);
    write(work / "data", "partial");
    // An empty marker argument means the default, the journal's own name. The content is optional
    // instead, so that a test could also ask for an empty journal.
    write(work / ".vorlane-owner", marker.empty() ? name : marker);
    write(journal_ / name, content ? *content : journal_text(work));
    return work;
  }

  vorlane_testing::TestFolder folder_;
  stdfs::path journal_ = folder_ / "profile/staging/export-journal";
  stdfs::path destination_ = folder_ / "out";
};

TEST_F(ExportJournalTest, RecordWritesBothEndsAndRecoverRemovesThem) {
  // Removes what SetUp made, so that record has to create the journal folder and its parent itself
  // and the modes checked below are its own.
  stdfs::remove_all(folder_ / "profile");
  const auto work = destination_ / ".vorlane-export-zzz999";
  stdfs::create_directory(work);
  auto journal = record(journal_, work);
  ASSERT_TRUE(journal) << journal.error();
  EXPECT_EQ(read(*journal), journal_text(work));
  EXPECT_EQ(read(work / ".vorlane-owner"), journal->filename().string());
  EXPECT_TRUE(journal->filename().string().starts_with("pending-"));
  // "pending-" has 8 characters, which leaves 6 for the part that tells journals apart.
  EXPECT_EQ(journal->filename().string().size(), 14u);
  // Private: what it names is deleted recursively at the next start.
  EXPECT_EQ(mode_of(journal_), 0700u);
  EXPECT_EQ(mode_of(journal_.parent_path()), 0700u);
  // Adds a file besides the marker, so recovery has to remove a folder with real content in it.
  write(work / "partial.dsl", "x");
  recover(journal_);
  EXPECT_FALSE(stdfs::exists(work));
  EXPECT_FALSE(stdfs::exists(*journal));
}

TEST_F(ExportJournalTest, RecordRefusesALinkedJournalFolder) {
  const auto real = folder_ / "real-journal";
  stdfs::create_directory(real);
  stdfs::remove_all(journal_);
  stdfs::create_directory_symlink(real, journal_);
  const auto work = destination_ / ".vorlane-export-zzz999";
  stdfs::create_directory(work);
  auto refused = record(journal_, work);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "export_journal_invalid");
  EXPECT_EQ(refused.error().message, "Каталог восстановления экспорта недоступен");
  // The refusal must come before anything is written, or a file would have appeared behind the
  // link.
  EXPECT_TRUE(stdfs::is_empty(real));
}

// The prefix alone is a valid name; nothing has to follow the hyphen. The first row of the table
// below covers the other side, a name that lacks it.
TEST_F(ExportJournalTest, AJournalNamedExactlyPendingHyphenIsHonoured) {
  const auto work = plant("pending-");
  recover(journal_);
  EXPECT_FALSE(stdfs::exists(work));
  EXPECT_FALSE(stdfs::exists(journal_ / "pending-"));
}

// The largest journal the limit allows is read whole (one byte more is
// refused below).
TEST_F(ExportJournalTest, AJournalAtTheSizeLimitIsHonoured) {
  auto text = journal_text(destination_ / ".vorlane-export-abc123");
  // Trailing spaces keep the JSON valid, so only the size is put to the test.
  text.resize(kMaxJournalBytes, ' ');
  const auto work = plant("pending-aaa", {}, text);
  recover(journal_);
  EXPECT_FALSE(stdfs::exists(work));
  EXPECT_FALSE(stdfs::exists(journal_ / "pending-aaa"));
}

// Each row plants a pair that would be honoured but for one flaw, recovers, and expects both the
// journal file and the folder's data to remain. When adding a row, keep everything else valid, or
// it may pass because of a different check.
TEST_F(ExportJournalTest, EveryFailedCheckDeletesNothing) {
  const auto work = destination_ / ".vorlane-export-abc123";
  const auto linked = folder_ / "linked-out";
  struct Row {
    std::string label;
    std::function<std::string()> plant;  // answers the journal file's name
    std::function<void()> recover_it;
    stdfs::path kept;  // the folder whose content must stay
  };
  auto standard = [&] { recover(journal_); };
  const std::vector<Row> rows = {
      {"a name without the hyphen",
       [&] {
         plant("pendingabc");
         return std::string("pendingabc");
       },
       standard,
       {}},
      {"a marker naming another journal",
       [&] {
         plant("pending-aaa", "pending-bbb");
         return std::string("pending-aaa");
       },
       standard,
       {}},
      {"a marker ending in a line feed",
       [&] {
         // The marker has to match byte for byte; a trailing line feed is not trimmed away.
         plant("pending-aaa", "pending-aaa\n");
         return std::string("pending-aaa");
       },
       standard,
       {}},
      {"a journal of 16385 bytes",
       [&] {
         auto text = journal_text(work);
         // One byte over the limit, with text that would otherwise parse and name the right
         // folder.
         text.resize(16385, ' ');
         plant("pending-aaa", {}, text);
         return std::string("pending-aaa");
       },
       standard,
       {}},
      {"a relative path",
       [&] {
         plant("pending-aaa", {}, journal_text("out/.vorlane-export-abc123"));
         return std::string("pending-aaa");
       },
       standard,
       {}},
      {"a path through a linked folder",
       [&] {
         // The linked path leads to the very folder that was planted, marker included, so only the
         // link on the way there is wrong.
         stdfs::create_directory_symlink(destination_, linked);
         plant("pending-aaa", {}, journal_text(linked / ".vorlane-export-abc123"));
         return std::string("pending-aaa");
       },
       standard,
       {}},
      {"a path with a parent component",
       [&] {
         plant("pending-aaa", {}, journal_text(destination_ / "x/../.vorlane-export-abc123"));
         // "x" has to exist for the path to resolve through "..". Without it the folder would
         // simply not be found, and the row would not test the parent component.
         stdfs::create_directory(destination_ / "x");
         return std::string("pending-aaa");
       },
       standard,
       {}},
      {"a folder without the prefix",
       [&] {
         plant("pending-aaa");
         // The rename carries the marker and data along, and the journal is rewritten to the new
         // path, so only the missing prefix is wrong. The data is then looked for under the new
         // name, through kept.
         stdfs::rename(work, destination_ / "vorlane-export-abc123");
         write(journal_ / "pending-aaa", journal_text(destination_ / "vorlane-export-abc123"));
         return std::string("pending-aaa");
       },
       standard, destination_ / "vorlane-export-abc123"},
      {"a journal file that is a link",
       [&] {
         plant("pending-real");
         stdfs::create_symlink(journal_ / "pending-real", journal_ / "pending-aaa");
         // The marker now names the link, so the link's text and the marker agree. It also no
         // longer names pending-real, which keeps recovery from honouring the real journal file
         // and deleting the folder through it.
         write(work / ".vorlane-owner", "pending-aaa");
         return std::string("pending-aaa");
       },
       standard,
       {}},
      {"a marker that is a link",
       [&] {
         plant("pending-aaa");
         // The link's target holds exactly the expected name, so a check that followed links would
         // accept it.
         write(folder_ / "marker", "pending-aaa");
         stdfs::remove(work / ".vorlane-owner");
         stdfs::create_symlink(folder_ / "marker", work / ".vorlane-owner");
         return std::string("pending-aaa");
       },
       standard,
       {}},
      {"a journal that is no JSON",
       [&] {
         plant("pending-aaa", {}, "not json");
         return std::string("pending-aaa");
       },
       standard,
       {}},
      {"a linked journal folder",
       [&] {
         plant("pending-aaa");
         return std::string("pending-aaa");
       },
       [&] {
         // The pair itself is fully valid and would be removed through journal_; only the way into
         // the journal folder is a link.
         const auto link = folder_ / "journal-link";
         stdfs::create_directory_symlink(journal_, link);
         recover(link);
       },
       {}},
  };
  for (const auto& row : rows) {
    // Every row starts from empty folders. The two links lie outside them and need removing on
    // their own; remove takes away the link, not its target, and does nothing if it is absent.
    stdfs::remove_all(journal_);
    stdfs::remove_all(destination_);
    stdfs::remove(linked);
    stdfs::remove(folder_ / "journal-link");
    stdfs::create_directories(journal_);
    stdfs::create_directories(destination_);
    const auto name = row.plant();
    row.recover_it();
    EXPECT_TRUE(stdfs::exists(journal_ / name)) << row.label;
    // An empty kept means the usual work folder.
    EXPECT_EQ(read((row.kept.empty() ? work : row.kept) / "data"), "partial") << row.label;
  }
}

TEST_F(ExportJournalTest, AFolderThatIsALinkIsLeftAlone) {
  const auto real = destination_ / "real";
  stdfs::create_directory(real);
  write(real / "keep", "mine");
  // The marker behind the link matches the journal, so the link is the only reason left to refuse.
  write(real / ".vorlane-owner", "pending-aaa");
  stdfs::create_directory_symlink(real, destination_ / ".vorlane-export-abc123");
  write(journal_ / "pending-aaa", journal_text(destination_ / ".vorlane-export-abc123"));
  recover(journal_);
  EXPECT_EQ(read(real / "keep"), "mine");
  EXPECT_TRUE(stdfs::exists(journal_ / "pending-aaa"));
}

// A folder that cannot be found does not count as cleaned up, so its journal file is kept.
TEST_F(ExportJournalTest, AJournalWhoseFolderIsGoneStays) {
  write(journal_ / "pending-aaa", journal_text(destination_ / ".vorlane-export-gone00"));
  recover(journal_);
  EXPECT_TRUE(stdfs::exists(journal_ / "pending-aaa"));
}

TEST_F(ExportJournalTest, AFolderSwappedForALinkAfterTheChecksTakesNothingOutside) {
  const auto work = plant("pending-aaa");
  const auto outside = folder_ / "outside";
  stdfs::create_directory(outside);
  write(outside / "keep", "theirs");
  write(outside / ".vorlane-owner", "pending-aaa");
  const auto moved = destination_ / "moved";
  vorlane_testing::FaultFileSystem faults;
  // The swap runs at a step that recover reports after its checks have passed and before it
  // deletes. The link's target carries a matching marker, so checking the path again would not
  // reveal the swap.
  faults.at_step("export.recovery.checked", [&] {
    stdfs::rename(work, moved);
    stdfs::create_directory_symlink(outside, work);
  });
  {
    // Installed only for this block, so the checks after it no longer go through the fault file
    // system.
    vorlane_model::fs::ScopedFileSystem installed(faults);
    recover(journal_);
  }
  // Shows that the checks passed once and the swap really took place; otherwise the test could
  // succeed without deleting anything.
  EXPECT_EQ(faults.steps(), std::vector<std::string>{"export.recovery.checked"});
  EXPECT_EQ(read(outside / "keep"), "theirs");
  EXPECT_TRUE(stdfs::is_symlink(work));
  // What went is the checked folder's own content, wherever it now is.
  EXPECT_TRUE(stdfs::is_empty(moved));
  // The content is gone, but the emptied folder now has another name and a link stands in its
  // place. The removal is not complete, so the journal file stays.
  EXPECT_TRUE(stdfs::exists(journal_ / "pending-aaa"));
}

TEST_F(ExportJournalTest, AParentSwappedForALinkAfterTheChecksTakesNothingOutside) {
  const auto work = plant("pending-aaa");
  // A look-alike work folder elsewhere, with the same marker.
  const auto elsewhere = folder_ / "elsewhere";
  stdfs::create_directories(elsewhere / work.filename());
  write(elsewhere / work.filename() / "keep", "theirs");
  write(elsewhere / work.filename() / ".vorlane-owner", "pending-aaa");
  const auto moved = folder_ / "out-moved";
  vorlane_testing::FaultFileSystem faults;
  // Here the parent is swapped and the work folder keeps its name inside it. Recovery has to go on
  // from the parent it checked, because resolving the full path again would lead to the
  // look-alike.
  faults.at_step("export.recovery.checked", [&] {
    stdfs::rename(destination_, moved);
    stdfs::create_directory_symlink(elsewhere, destination_);
  });
  {
    vorlane_model::fs::ScopedFileSystem installed(faults);
    recover(journal_);
  }
  EXPECT_EQ(read(elsewhere / work.filename() / "keep"), "theirs");
  // The checked folder went, from where it now is.
  EXPECT_FALSE(stdfs::exists(moved / work.filename()));
  // Unlike in the test before, the folder could be removed entirely under its own name, so its
  // journal file goes too.
  EXPECT_FALSE(stdfs::exists(journal_ / "pending-aaa"));
}

}  // namespace
}  // namespace vorlane_desktop::export_recovery
