/*
 * Tests a working folder's life on disk: loading its record from a JSON location file beside the
 * default profile, replacing that file, and moving the profile through a real engine. The fixture
 * gives each test its own data folder, and calling `load()` again stands for the next start of the
 * program. The commit tests inject failed file-system calls and kill a writing process, then read
 * the file back to see which location survived. The move tests add an open engine on the default
 * profile, so a move can be judged by its answer, by the location file and by whether the engine
 * still takes writes.
 */
#include "vorlane_desktop/working_folder/working_folder.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "vorlane_desktop/working_folder/path_choice.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::working_folder {
namespace {

namespace stdfs = std::filesystem;
using vorlane_model::encoding::base64_encode;

// Compared in full by every `LoadTable` row whose record is readable but whose path cannot be
// used.
const char* kUnavailable =
    "Рабочая папка Vorlane недоступна. Подключите диск или восстановите доступ к папке и "
    "откройте Vorlane снова.";

// Goes through the standard stream and not `vorlane_model::fs`, so an injected fault never hits
// the arranging of a test. The temporary stream closes at the end of the statement, so the bytes
// are readable on the next line.
void write_text(const stdfs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a record from the raw path bytes; "/a" gives the value "L2E=". Base64 needs no JSON
// escaping, whatever the path holds. Key order and the lack of blanks matter: the move test
// compares the engine-side result with this text byte for byte.
std::string location_of(const std::string& path) {
  return R"({"encoding":"unix_bytes","value":")" + base64_encode(path) + R"("})";
}

class WorkingFolderTest : public ::testing::Test {
 protected:
  // The member initialisers have already run, so `app_data_` is set here. The folder must exist
  // before a test can write a location file into it.
  WorkingFolderTest() { stdfs::create_directories(app_data_); }

  // Reads the disk afresh on each call and shares nothing with an earlier result.
  vorlane_model::error::Result<WorkingFolder> load() {
    return WorkingFolder::load(app_data_ / "profile", app_data_);
  }
  stdfs::path location() const { return app_data_ / "profile.location.json"; }

  // Must stay declared before `app_data_`, whose initialiser calls `folder_.path()`.
  vorlane_testing::TestFolder folder_;
  stdfs::path app_data_ = folder_.path() / "data";
};

// The fixture creates only the data folder, so the profile folder itself is absent here; loading
// and the recovery check must both pass without it.
TEST_F(WorkingFolderTest, WithoutALocationFileTheDefaultProfile) {
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->location_file, location());
  EXPECT_EQ(loaded->profile_path, app_data_ / "profile");
  EXPECT_EQ(loaded->app_data, app_data_);
  EXPECT_FALSE(loaded->custom);
  EXPECT_TRUE(loaded->check_recovered_profile()) << "the default profile is not looked at";
  EXPECT_EQ(loaded->folder().value(), app_data_);
}

// The codes separate three cases: a well-formed record with an unusable path is
// working_folder_unavailable, broken JSON is invalid_data, and valid JSON with a foreign or
// undecodable path is invalid_native_path.
TEST_F(WorkingFolderTest, LoadTable) {
  const stdfs::path chosen = folder_.path() / "disk";
  // Only the parent is created. The profile folders named in the first two rows do not exist, and
  // loading must accept them all the same.
  stdfs::create_directories(chosen);
  struct Row {
    std::string name;
    std::string content;
    std::string code;  // empty: loads, custom
    std::string message;
  };
  const Row rows[] = {
      {"compact record", location_of((chosen / "profile").string()), "", ""},
      {"blanks, keys swapped",
       " { \"value\" : \"" + base64_encode((chosen / "p").string()) +
           "\" , \"encoding\" : \"unix_bytes\" }\n",
       "", ""},
      {"relative path", location_of("disk/profile"), "working_folder_unavailable", kUnavailable},
      {"missing parent (a drive gone)", location_of((folder_.path() / "gone/profile").string()),
       "working_folder_unavailable", kUnavailable},
      {"parent is a file", location_of((folder_.path() / "file/profile").string()),
       "working_folder_unavailable", kUnavailable},
      {"the root", location_of("/"), "working_folder_unavailable", kUnavailable},
      {"not JSON", "{\"encoding\":", "invalid_data", "Некорректные данные пакета или API"},
      {"two documents", location_of("/a") + location_of("/b"), "invalid_data",
       "Некорректные данные пакета или API"},
      {"windows form", R"({"encoding":"windows_utf16","value":"AAAA"})", "invalid_native_path",
       "Нативный путь повреждён или принадлежит другой платформе"},
      {"bad Base64", R"({"encoding":"unix_bytes","value":"a"})", "invalid_native_path",
       "Нативный путь повреждён или принадлежит другой платформе"},
  };
  // Gives the "parent is a file" row its regular file; without it that row would only repeat the
  // missing-parent case.
  write_text(folder_.path() / "file", "x");
  for (const Row& row : rows) {
    write_text(location(), row.content);
    auto loaded = load();
    if (row.code.empty()) {
      ASSERT_TRUE(loaded) << row.name << ": " << loaded.error();
      EXPECT_TRUE(loaded->custom) << row.name;
      // Compares parents because the profile names differ between the two loading rows: "profile"
      // and "p".
      EXPECT_EQ(loaded->profile_path.parent_path(), chosen) << row.name;
      continue;
    }
    ASSERT_FALSE(loaded) << row.name;
    EXPECT_EQ(loaded.error().code, row.code) << row.name;
    EXPECT_EQ(loaded.error().message, row.message) << row.name;
  }
}

// The limit is inclusive: 16777216 bytes load, 16777217 are refused.
TEST_F(WorkingFolderTest, ALocationFileIsReadWithinItsLimit) {
  const std::string record = location_of((folder_.path() / "profile").string());
  for (std::size_t size : {std::size_t{16} * 1024 * 1024, std::size_t{16} * 1024 * 1024 + 1}) {
    // Trailing blanks are legal JSON whitespace, so the two files differ only in size and a
    // refusal can come only from the limit.
    write_text(location(), record + std::string(size - record.size(), ' '));
    auto loaded = load();
    if (size == 16u * 1024 * 1024) {
      EXPECT_TRUE(loaded) << size;
      continue;
    }
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, "invalid_data");
  }
}

// If a failed read were taken for a missing file, the start would quietly open the default profile
// in place of the chosen one.
TEST_F(WorkingFolderTest, AReadFailureOtherThanAbsenceStopsTheStart) {
  write_text(location(), location_of("/x"));
  vorlane_testing::FaultFileSystem faults;
  // Declared after `faults`, so it is destroyed first and the installed file system never outlives
  // its object.
  vorlane_model::fs::ScopedFileSystem installed(faults);
  faults.fail_call(1, EIO, vorlane_model::fs::FsCall::read);
  auto loaded = load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code, "io_error");
}

// One loaded record is checked again after each change on disk, so the check must look at the
// folder as it is now and not at what loading saw.
TEST_F(WorkingFolderTest, AMovedProfileMustHoldItsCatalog) {
  const stdfs::path profile = folder_.path() / "disk/profile";
  stdfs::create_directories(profile);
  write_text(location(), location_of(profile.string()));
  auto loaded = load();
  ASSERT_TRUE(loaded);
  struct Row {
    const char* name;
    std::function<void()> arrange;
    bool passes;
  };
  // Order matters: each row starts from what the previous one left at `library.sqlite`.
  const Row rows[] = {
      {"empty folder", [] {}, false},
      {"catalog is a folder", [&] { stdfs::create_directory(profile / "library.sqlite"); }, false},
      {"link to a regular file",
       [&] {
         // Removes the empty folder left by the row before; the link could not be created over it.
         stdfs::remove(profile / "library.sqlite");
         write_text(folder_.path() / "real.sqlite", "x");
         stdfs::create_symlink(folder_.path() / "real.sqlite", profile / "library.sqlite");
       },
       true},
      {"regular file",
       [&] {
         // Removes the link and not its target. Without this the write below would follow the link
         // into `real.sqlite`, and the row would test a link a second time.
         stdfs::remove(profile / "library.sqlite");
         write_text(profile / "library.sqlite", "x");
       },
       true},
  };
  for (const Row& row : rows) {
    row.arrange();
    auto checked = loaded->check_recovered_profile();
    EXPECT_EQ(checked.has_value(), row.passes) << row.name;
    if (!checked) {
      EXPECT_EQ(checked.error().code, "working_folder_unavailable") << row.name;
    }
  }
}

TEST(PathChoiceTest, ExactBytesAndAReadableText) {
  // The bytes FF and FE never occur in valid UTF-8. The dash also ends the hex escape; a "d"
  // directly after it would be read as another digit.
  const std::string name = "/tmp/abc\xff\xfe-d";
  auto choice = PathChoice::of(stdfs::path(name));
  ASSERT_TRUE(choice);
  // The encoded value keeps the exact bytes, while the display text shows one U+FFFD (EF BF BD)
  // for each bad byte, two here.
  EXPECT_EQ(vorlane_model::json::to_compact(*choice),
            R"({"path":{"encoding":"unix_bytes","value":")" + base64_encode(name) +
                R"("},"display":"/tmp/abc)" + "\xEF\xBF\xBD\xEF\xBF\xBD" + R"(-d"})");
}

// ---- the commit step ----

TEST_F(WorkingFolderTest, TheCommitWritesTheBytesExactly) {
  // No location file exists yet, so this covers a first commit and not a replacement.
  const std::string bytes = location_of("/new/profile");
  ASSERT_TRUE(commit_location(location(), bytes));
  EXPECT_EQ(read_text(location()), bytes);
}

// Every file-system call of the replacement fails in turn. The commit fails
// exactly when the file does not hold the new bytes, and what the next start
// reads is always the old location or the new one, never a torn file.
TEST_F(WorkingFolderTest, EachFailedCallOfTheCommitLeavesTheOldOrTheNewLocation) {
  const stdfs::path old_profile = folder_.path() / "old/profile";
  const stdfs::path new_profile = folder_.path() / "new/profile";
  // Loading refuses a location whose parent is missing, so both parents must exist for `load()` to
  // accept either outcome below.
  stdfs::create_directories(old_profile.parent_path());
  stdfs::create_directories(new_profile.parent_path());
  const std::string old_bytes = location_of(old_profile.string());
  const std::string new_bytes = location_of(new_profile.string());
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  write_text(location(), old_bytes);
  faults.clear_records();
  ASSERT_TRUE(commit_location(location(), new_bytes));
  // The run without faults tells how many calls there are to fail, so the loop follows the
  // implementation if its steps change.
  const std::size_t count = faults.calls();
  // Keeps the test from passing emptily: with a count of zero the loop would check nothing.
  ASSERT_GT(count, 3u);
  for (std::size_t nth = 1; nth <= count; ++nth) {
    // Puts the old bytes back, since an earlier round may have committed the new ones.
    write_text(location(), old_bytes);
    faults.fail_call(nth, EIO);
    auto committed = commit_location(location(), new_bytes);
    // Disarmed before the file is judged, so that `load()` below cannot run into the injected
    // error.
    faults.clear_faults();
    const std::string label = "call #" + std::to_string(nth);
    const std::string stored = read_text(location());
    EXPECT_TRUE(stored == old_bytes || stored == new_bytes) << label;
    // Checks both directions: no success while the old bytes remain, and no failure once the new
    // ones are in place.
    EXPECT_EQ(committed.has_value(), stored == new_bytes) << label;
    if (!committed) {
      EXPECT_EQ(committed.error().code, "working_folder_write_failed") << label;
      EXPECT_EQ(committed.error().message, "Не удалось сохранить рабочую папку") << label;
    }
    auto reopened = load();
    ASSERT_TRUE(reopened) << label << ": " << reopened.error();
    EXPECT_EQ(reopened->profile_path, stored == new_bytes ? new_profile : old_profile) << label;
  }
}

// The final flush of the folder fails after the rename: the read-back finds
// the new bytes and the commit stands.
TEST_F(WorkingFolderTest, AFlushFailingAfterTheRenameStillCommits) {
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  faults.fail_fsync(2);
  const std::string bytes = location_of("/new/profile");
  auto committed = commit_location(location(), bytes);
  // Proves that the fault was hit; a commit with fewer than two flushes would otherwise pass
  // without testing anything.
  EXPECT_EQ(faults.injected_failures(), 1u);
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(read_text(location()), bytes);
}

// A process killed at any moment of a stream of commits leaves a location
// file that the next start reads as one of the two locations.
TEST_F(WorkingFolderTest, AKilledCommitLeavesAWholeLocation) {
  const stdfs::path first = folder_.path() / "first/profile";
  const stdfs::path second = folder_.path() / "second/profile";
  stdfs::create_directories(first.parent_path());
  stdfs::create_directories(second.parent_path());
  const std::string first_bytes = location_of(first.string());
  const std::string second_bytes = location_of(second.string());
  // A child killed before its first commit must still leave a readable location.
  write_text(location(), first_bytes);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never leaves this loop, so it cannot return into the test framework and run the
    // rest of the tests a second time.
    if (child == 0) {
      for (;;) {
        (void)commit_location(location(), second_bytes);
        (void)commit_location(location(), first_bytes);
      }
    }
    // The delay grows from 300 to 8000 microseconds over the 12 rounds, so the kill lands at
    // different points of a commit. Waiting for the child afterwards ensures that it is gone
    // before the file is read.
    std::this_thread::sleep_for(std::chrono::microseconds(300 + 700 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto reopened = load();
    ASSERT_TRUE(reopened) << "round " << round << ": " << reopened.error();
    EXPECT_TRUE(reopened->profile_path == first || reopened->profile_path == second) << round;
  }
}

// ---- moves through a real engine ----

class MoveTest : public WorkingFolderTest {
 protected:
  // The "modules" folder is there for the refusal table. The record is loaded while no location
  // file exists, so each test starts from the default profile.
  MoveTest() {
    stdfs::create_directories(app_data_ / "profile");
    stdfs::create_directories(app_data_ / "modules");
    stdfs::create_directories(chosen_);
    auto opened = vorlane_host::Host::open_prepared(
        vorlane_host::ProfileHandle{app_data_ / "profile", {}, {}}, false,
        std::make_shared<vorlane_host::import_executor::UnavailableImportExecutor>());
    EXPECT_TRUE(opened) << opened.error();
    host_.emplace(std::move(*opened));
    folder_record_ = load().value();
  }

  // Answers true after a move and false when the target already is the working folder; refusals
  // come as errors.
  vorlane_model::error::Result<bool> move(const stdfs::path& target) {
    return folder_record_.move_to(*host_, target);
  }
  // Probes the engine with a real write call; after a completed move it fails with
  // core_update_prepared.
  bool writes_allowed() { return host_->set_dictionary_favorite("x", false).has_value(); }

  stdfs::path chosen_ = folder_.path() / "chosen";
  // Optional because the engine is opened in the constructor body. Declared after `folder_`, so it
  // is destroyed before the test folder.
  std::optional<vorlane_host::Host> host_;
  WorkingFolder folder_record_;
};

// The linked row shows that folders are compared after links are resolved: another spelling of the
// working folder is still a no-op, not a move.
TEST_F(MoveTest, RefusalsAndNoOps) {
  write_text(folder_.path() / "plain-file", "x");
  stdfs::create_directory_symlink(app_data_, folder_.path() / "link-to-data");
  struct Row {
    const char* name;
    stdfs::path target;
    std::string code;  // empty: answers false
    std::string message;
  };
  const std::string inside = "Выберите папку вне служебных данных Vorlane";
  const Row rows[] = {
      {"the working folder", app_data_, "", ""},
      {"the working folder through a link", folder_.path() / "link-to-data", "", ""},
      {"the module root", app_data_ / "modules", "invalid_working_folder", inside},
      {"the profile itself", app_data_ / "profile", "invalid_working_folder", inside},
      {"a regular file", folder_.path() / "plain-file", "invalid_working_folder", inside},
      {"missing", folder_.path() / "nowhere", "file_not_found",
       "Не удалось прочитать или записать локальные данные"},
  };
  for (const Row& row : rows) {
    auto moved = move(row.target);
    if (row.code.empty()) {
      ASSERT_TRUE(moved) << row.name << ": " << moved.error();
      EXPECT_FALSE(*moved) << row.name;
    } else {
      ASSERT_FALSE(moved) << row.name;
      EXPECT_EQ(moved.error().code, row.code) << row.name;
      EXPECT_EQ(moved.error().message, row.message) << row.name;
    }
    // Neither a no-op nor a refusal may write a location or leave the engine closed to writes. The
    // rows share one engine, so a leftover would also upset the rows after it.
    EXPECT_FALSE(stdfs::exists(location())) << row.name;
    EXPECT_TRUE(writes_allowed()) << row.name;
  }
}

TEST_F(MoveTest, AMoveWritesTheLocationAndTheNextStartOpensThere) {
  auto moved = move(chosen_);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(*moved);
  // The stored path is the resolved one, so the expectation must be too, in case the test folder
  // itself is reached through a link.
  const stdfs::path profile = stdfs::canonical(chosen_) / "profile";
  EXPECT_TRUE(stdfs::is_regular_file(profile / "library.sqlite"));
  EXPECT_EQ(read_text(location()), location_of(profile.string()));
  EXPECT_TRUE(stdfs::exists(app_data_ / "profile/library.sqlite")) << "the old profile stays";

  EXPECT_EQ(folder_record_.profile_path, app_data_ / "profile") << "the record does not change";
  // The copy is already made, so a later write would reach only the old profile and be lost at the
  // next start. The engine therefore keeps refusing writes, and a second move as well.
  EXPECT_EQ(host_->set_dictionary_favorite("x", false).error().code, "core_update_prepared");
  const stdfs::path elsewhere = folder_.path() / "elsewhere";
  stdfs::create_directories(elsewhere);
  EXPECT_EQ(move(elsewhere).error().code, "core_update_prepared");
  EXPECT_EQ(read_text(location()), location_of(profile.string()));

  auto next = load();
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->custom);
  EXPECT_EQ(next->profile_path, profile);
  // Passes only because the move copied the catalog; a custom profile without `library.sqlite` is
  // refused.
  EXPECT_TRUE(next->check_recovered_profile());
}

TEST_F(MoveTest, AnOccupiedNameGivesAFreshProfileFolderBesideIt) {
  // An existence test that follows links reports a dangling one as absent, so this catches a move
  // that would wrongly take the name as free.
  stdfs::create_directory_symlink(folder_.path() / "dangling", chosen_ / "profile");
  auto moved = move(chosen_);
  ASSERT_TRUE(moved) << moved.error();
  auto next = load();
  ASSERT_TRUE(next);
  const std::string name = next->profile_path.filename().string();
  EXPECT_EQ(next->profile_path.parent_path(), stdfs::canonical(chosen_));
  // "profile-" and a 36-character UUID make 44 characters.
  ASSERT_EQ(name.size(), std::string("profile-").size() + 36) << name;
  EXPECT_TRUE(name.starts_with("profile-")) << name;
  EXPECT_EQ(name.find_first_of("ABCDEF"), std::string::npos) << "lower-case UUID";
  EXPECT_TRUE(stdfs::is_regular_file(next->profile_path / "library.sqlite"));
  EXPECT_TRUE(stdfs::is_symlink(chosen_ / "profile")) << "the entry in the way is left alone";
}

// A commit that cannot replace the location file (a folder stands in its
// way): the engine removes its copy again and writes stay allowed.
TEST_F(MoveTest, AFailedCommitLeavesNothingBehind) {
  // Created after the fixture has loaded its record, so it disturbs only the commit: a file cannot
  // be renamed over a folder.
  stdfs::create_directory(location());
  auto moved = move(chosen_);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, "working_folder_write_failed");
  EXPECT_EQ(moved.error().message, "Не удалось сохранить рабочую папку");
  EXPECT_TRUE(stdfs::is_directory(location()));
  // The commit comes after the copy, so an absent folder here means that the copy was removed and
  // not just never reported.
  EXPECT_FALSE(stdfs::exists(chosen_ / "profile"));
  EXPECT_TRUE(writes_allowed());
}

}  // namespace
}  // namespace vorlane_desktop::working_folder
