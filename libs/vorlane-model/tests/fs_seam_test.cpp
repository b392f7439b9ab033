/*
 * Exercises the file system seam and the helpers built on it. A fault layer installed by a scoped
 * guard stands behind file_system(), where it counts calls by kind, fails a chosen one, limits
 * written bytes, reports a chosen file system type or stops the process at a named step. The
 * helpers run unchanged on top of it, and the checks look at the returned error and at what is
 * left on disk. The layer must outlive its guard, so it is declared first in each scope.
 * Preparation and inspection use the standard library, which bypasses the seam and its counters.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>

#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/free_space.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_model/fs/working_folder.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_model::fs {
namespace {

using vorlane_testing::FaultFileSystem;
using vorlane_testing::StopMode;
using vorlane_testing::TestFolder;

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Directory iteration has no defined order, so the names are sorted to compare with a fixed list.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileSystemSeamTest, GuardInstallsAndRestores) {
  FaultFileSystem outer;
  {
    ScopedFileSystem first(outer);
    EXPECT_EQ(&file_system(), &outer);
    FaultFileSystem inner;
    {
      ScopedFileSystem second(inner);
      EXPECT_EQ(&file_system(), &inner);
    }
    // The end of the inner guard brings back the layer that was installed before it, not the
    // default one.
    EXPECT_EQ(&file_system(), &outer);
  }
  EXPECT_EQ(&file_system(), &posix_file_system());
}

TEST(FileSystemSeamTest, CountsCallsByKind) {
  TestFolder folder;
  FaultFileSystem faults;
  ScopedFileSystem installed(faults);
  ASSERT_TRUE(write_file_durable(folder / "record.json", "one"));
  // create, write, flush, rename, open the folder, flush it.
  EXPECT_EQ(faults.calls(), 6u);
  // One open is for the temporary file and one for the folder; the two fsync calls below split the
  // same way. With one write and one rename that makes the six.
  EXPECT_EQ(faults.calls(FsCall::open), 2u);
  EXPECT_EQ(faults.calls(FsCall::write), 1u);
  EXPECT_EQ(faults.calls(FsCall::fsync), 2u);
  EXPECT_EQ(faults.calls(FsCall::rename), 1u);
  EXPECT_EQ(faults.bytes_written(), 3u);
  EXPECT_EQ(faults.injected_failures(), 0u);
}

// Every call of a durable replacement failed in turn, with each errno a disk
// gives: the record is the old one or the new one, never a mix, and no
// temporary stays behind.
TEST(FileSystemSeamTest, DurableWriteSurvivesEveryFailedCall) {
  // A run without faults measures how many calls there are to fail, so the loop below follows
  // along if the write gains or loses a step. The record exists beforehand here too, so both runs
  // replace a file.
  std::size_t total = 0;
  {
    TestFolder folder;
    write_text(folder / "record.json", "one");
    FaultFileSystem counting;
    ScopedFileSystem installed(counting);
    ASSERT_TRUE(write_file_durable(folder / "record.json", "two"));
    total = counting.calls();
  }
  struct Case {
    int error_number;
    const char* code;
  };
  for (const Case c : {Case{EIO, "io_error"}, Case{ENOSPC, "disk_full"}}) {
    // Counting starts at 1 and includes the total. With six calls and two error numbers this makes
    // twelve runs, each in a new folder so that no leftovers carry over.
    for (std::size_t nth = 1; nth <= total; ++nth) {
      TestFolder folder;
      write_text(folder / "record.json", "one");
      FaultFileSystem faults;
      faults.fail_call(nth, c.error_number);
      {
        ScopedFileSystem installed(faults);
        auto written = write_file_durable(folder / "record.json", "two");
        // Even a failure after the rename, when the new record is already in place, must be
        // reported, since the folder has not been flushed.
        ASSERT_FALSE(written) << nth;
        EXPECT_EQ(written.error().code, c.code) << nth;
      }
      std::string content = read_text(folder / "record.json");
      // A fault up to the rename leaves "one"; a fault while opening or flushing the folder leaves
      // "two".
      EXPECT_TRUE(content == "one" || content == "two") << nth << ": " << content;
      EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"record.json"}) << nth;
    }
  }
}

TEST(FileSystemSeamTest, FailsOnlyTheChosenKindAndCanStayFailed) {
  TestFolder folder;
  FaultFileSystem faults;
  ScopedFileSystem installed(faults);
  // The first write passes, and from the second on each write fails until the faults are cleared.
  // Creating the file is an open, so it doesn't use up the count.
  faults.fail_call(2, EROFS, FsCall::write, /*sticky=*/true);
  auto fd = create_new(folder / "f");
  ASSERT_TRUE(fd);
  EXPECT_TRUE(write_all(fd->get(), "a"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(write_all(fd->get(), "b").error().code, "io_error");
  // The fault is bound to writes, so a flush of the same descriptor still works.
  EXPECT_TRUE(full_flush(fd->get()));
  EXPECT_EQ(faults.injected_failures(), 3u);
  faults.clear_faults();
  EXPECT_TRUE(write_all(fd->get(), "c"));
  // Had any of the three refused writes reached the file, a "b" would stand between these letters.
  EXPECT_EQ(read_text(folder / "f"), "ac");
}

// A duplicate shares the file offset with its original, which a seek moves
// for both; through the fault layer each counts as the call it stands for.
TEST(FileSystemSeamTest, ADuplicateSharesTheOffsetASeekMoves) {
  TestFolder folder;
  write_text(folder / "f", "abcdef");
  FaultFileSystem faults;
  ScopedFileSystem installed(faults);
  auto original = file_system().open(folder / "f", O_RDONLY);
  ASSERT_TRUE(original);
  auto copy = file_system().duplicate(original->get());
  ASSERT_TRUE(copy);
  // The copy reads "ab", so the original goes on with "cd" and the first byte is 'c'. After the
  // seek to 1 on the original, the copy reads "bc" and the first byte is 'b'.
  std::array<std::byte, 2> piece{};
  ASSERT_EQ(file_system().read(copy->get(), piece), 2u);
  ASSERT_EQ(file_system().read(original->get(), piece), 2u);
  EXPECT_EQ(static_cast<char>(piece[0]), 'c');
  ASSERT_TRUE(file_system().seek(original->get(), 1));
  ASSERT_EQ(file_system().read(copy->get(), piece), 2u);
  EXPECT_EQ(static_cast<char>(piece[0]), 'b');
  // The open and the duplicate count as two opens. Below, three reads and one seek count as four
  // reads.
  EXPECT_EQ(faults.calls(FsCall::open), 2u);
  EXPECT_EQ(faults.calls(FsCall::read), 4u);

  faults.fail_call(1, EMFILE, FsCall::open);
  // At this level an error is the bare errno; the named codes such as "io_error" are seen on the
  // helpers above it.
  EXPECT_EQ(file_system().duplicate(original->get()).error(), EMFILE);
  faults.fail_call(1, EIO, FsCall::read);
  EXPECT_EQ(file_system().seek(original->get(), 0).error(), EIO);
}

TEST(FileSystemSeamTest, FailsAnFsync) {
  TestFolder folder;
  FaultFileSystem faults;
  ScopedFileSystem installed(faults);
  // Only the second flush fails: "a" is written, "b" is refused, and the folder flush after it
  // succeeds again.
  faults.fail_fsync(2);
  EXPECT_TRUE(write_new_file(folder / "a", "x"));
  EXPECT_EQ(write_new_file(folder / "b", "x").error().code, "io_error");
  EXPECT_TRUE(sync_directory(folder.path()));
}

// One syncfs stands for a flush of every file only on the local file
// systems whose sync writes everything back; it goes through the seam, so
// it can fail like any other call.
TEST(FileSystemSeamTest, FlushesAWholeFileSystemWhereThatCoversEveryFile) {
  struct Case {
    long type;
    bool covers;
  };
  for (const Case& c :
       {Case{EXT4_SUPER_MAGIC, true}, Case{XFS_SUPER_MAGIC, true}, Case{BTRFS_SUPER_MAGIC, true},
        Case{TMPFS_MAGIC, true}, Case{NFS_SUPER_MAGIC, false}, Case{FUSE_SUPER_MAGIC, false},
        Case{OVERLAYFS_SUPER_MAGIC, false}}) {
    TestFolder folder;
    FaultFileSystem faults;
    ScopedFileSystem installed(faults);
    // The layer reports this type whatever disk the test folder is really on, so the table gives
    // the same result on each machine.
    faults.report_file_system_type(c.type);
    auto flush = FileSystemFlush::open(folder.path());
    ASSERT_TRUE(flush) << flush.error();
    EXPECT_EQ(flush->covers_files(), c.covers) << c.type;
    // The flush itself works for uncovered types too. There covers_files() is what tells a caller
    // that it can't replace flushing the files one by one.
    EXPECT_TRUE(flush->flush());
    faults.fail_call(1, EIO, FsCall::syncfs);
    EXPECT_EQ(flush->flush().error().code, "io_error");
    // The successful flush and the failed one both count, so an injected failure is still a call.
    EXPECT_EQ(faults.calls(FsCall::syncfs), 2u);
    EXPECT_EQ(fs_call_name(FsCall::syncfs), "syncfs");
  }
  FaultFileSystem faults;
  ScopedFileSystem installed(faults);
  // The first open uses up this fault, so the second one meets the real missing path and gets
  // file_not_found.
  faults.fail_call(1, EIO, FsCall::stat);
  TestFolder folder;
  EXPECT_EQ(FileSystemFlush::open(folder.path()).error().code, "io_error");
  EXPECT_EQ(FileSystemFlush::open(folder / "missing").error().code, "file_not_found");
}

// Both sides of the byte limit: a write that fits, and one that crosses it.
TEST(FileSystemSeamTest, RunsOutOfSpaceAtTheByteLimit) {
  struct Case {
    std::size_t size;
    bool fits;
  };
  for (const Case c : {Case{10, true}, Case{11, false}}) {
    TestFolder folder;
    FaultFileSystem faults;
    // The limit is a total of bytes: exactly 10 fit, and the eleventh fails with a full disk.
    faults.fail_writes_after(10);
    ScopedFileSystem installed(faults);
    auto written = write_new_file(folder / "f", std::string(c.size, 'x'));
    EXPECT_EQ(written.has_value(), c.fits) << c.size;
    if (!c.fits) {
      EXPECT_EQ(written.error().code, "disk_full");
    }
    // The same number holds for both rows, because the 11-byte write puts down its first 10 bytes
    // before it fails. A refused write can therefore leave a partial file.
    EXPECT_EQ(faults.bytes_written(), 10u);
  }
}

TEST(FileSystemSeamTest, StopsTheProcessAtANamedStep) {
  struct Case {
    StopMode mode;
    bool killed;
  };
  for (const Case c : {Case{StopMode::kill, true}, Case{StopMode::exit, false}}) {
    // The stop ends the whole process, so it has to happen in a child whose exit status the parent
    // can examine.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultFileSystem faults;
      faults.stop_at_step("publish.renamed", c.mode);
      ScopedFileSystem installed(faults);
      // A step with another name must pass by without stopping.
      step("publish.prepared");
      // The child should end here. If it didn't, it would leave through _exit, which keeps it from
      // returning into the test runner and running the parent's remaining tests.
      step("publish.renamed");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.killed) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), vorlane_testing::kStopExitCode);
    }
  }
  FaultFileSystem faults;
  ScopedFileSystem installed(faults);
  step("a");
  step("b");
  EXPECT_EQ(faults.steps(), (std::vector<std::string>{"a", "b"}));
  // Steps are recorded by name and don't count as file system calls.
  EXPECT_EQ(faults.calls(), 0u);
}

TEST(FolderHelpersTest, PrivateFolderIsOwnerOnlyWhateverTheMask) {
  TestFolder folder;
  // This mask turns a requested 0700 into 0500, so the result below needs the mode to be set
  // explicitly after creation. The mask belongs to the whole process and is put back before any
  // check can leave the test.
  mode_t previous = ::umask(0277);
  auto made = create_private_folder(folder / "private");
  ::umask(previous);
  ASSERT_TRUE(made);
  struct stat info {};
  ASSERT_EQ(::lstat((folder / "private").c_str(), &info), 0);
  // The wider mask 07777 also shows set-id and sticky bits, which must be absent.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(create_private_folder(folder / "private").error().code, "io_error");
}

TEST(FolderHelpersTest, APrivateFolderThatCannotBeMadePrivateIsRemoved) {
  TestFolder folder;
  // Both faults strike after the folder has been made, so there is something to clean up. A folder
  // left by the first round would also be in the way of the second.
  for (FsCall failing : {FsCall::open, FsCall::chmod}) {
    FaultFileSystem faults;
    ScopedFileSystem installed(faults);
    faults.fail_call(1, EIO, failing);
    auto made = create_private_folder(folder / "private");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, "io_error");
    EXPECT_FALSE(std::filesystem::exists(folder / "private")) << fs_call_name(failing);
  }
}

TEST(FolderHelpersTest, CreatesMissingAncestorsAndListsNames) {
  TestFolder folder;
  ASSERT_TRUE(create_folders(folder / "a" / "b" / "c"));
  // Folders that already exist are a success, so the call can be repeated.
  ASSERT_TRUE(create_folders(folder / "a" / "b"));
  write_text(folder / "a" / "file", "x");
  // A regular file in the middle of the path can't serve as an ancestor and is an error.
  EXPECT_EQ(create_folders(folder / "a" / "file" / "d").error().code, "io_error");
  auto listed = list_folder(folder / "a");
  ASSERT_TRUE(listed);
  // The listing promises no order, so it is sorted by name before comparison.
  std::sort(listed->begin(), listed->end(),
            [](const FolderEntry& l, const FolderEntry& r) { return l.name < r.name; });
  EXPECT_EQ(*listed, (std::vector<FolderEntry>{{"b", DT_DIR}, {"file", DT_REG}}));
  EXPECT_EQ(list_folder(folder / "missing").error().code, "file_not_found");
}

TEST(EntryKindTest, NeverFollowsLinks) {
  TestFolder folder;
  write_text(folder / "plain", "x");
  std::filesystem::create_directory(folder / "dir");
  std::filesystem::create_symlink(folder / "dir", folder / "dir_link");
  std::filesystem::create_symlink(folder / "gone", folder / "dangling");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  struct Case {
    std::filesystem::path path;
    EntryKind kind;
  };
  // The dangling link counts as a link because the entry itself is examined, not its target. A
  // path that runs through a regular file, as in the last row, is reported as missing and not as
  // an error.
  const Case cases[] = {{folder / "plain", EntryKind::regular},
                        {folder / "dir", EntryKind::folder},
                        {folder / "dir_link", EntryKind::symbolic_link},
                        {folder / "dangling", EntryKind::symbolic_link},
                        {folder / "fifo", EntryKind::other},
                        {folder / "missing", EntryKind::missing},
                        {folder / "plain" / "below", EntryKind::missing}};
  for (const auto& c : cases) {
    auto kind = entry_kind(c.path);
    ASSERT_TRUE(kind) << c.path;
    EXPECT_EQ(*kind, c.kind) << c.path;
  }
  // std::filesystem::exists would say no here, since it follows the link to a target that isn't
  // there.
  EXPECT_TRUE(*entry_exists(folder / "dangling"));
  EXPECT_FALSE(*entry_exists(folder / "missing"));
  EXPECT_TRUE(*is_symbolic_link(folder / "dir_link"));
  EXPECT_FALSE(*is_regular_entry(folder / "dir_link"));
  EXPECT_TRUE(*is_regular_entry(folder / "plain"));
}

TEST(EntryKindTest, ResolvesNamesAndMeasuresOpenFiles) {
  TestFolder folder;
  std::filesystem::create_directory(folder / "dir");
  write_text(folder / "dir" / "f", "12345");
  std::filesystem::create_symlink(folder / "dir", folder / "link");
  // The ".." after the link means the parent of "dir", which is the test folder, so the path leads
  // back through the link to dir/f. The expected value is made canonical as well, since the test
  // folder's own path may contain links.
  auto resolved = canonical_path(folder / "link" / ".." / "link" / "f");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, std::filesystem::canonical(folder / "dir" / "f"));
  EXPECT_EQ(canonical_path(folder / "missing").error().code, "file_not_found");
  auto fd = open_read(folder / "dir" / "f");
  ASSERT_TRUE(fd);
  EXPECT_EQ(file_size(fd->get()), 5u);
}

TEST(RemoveTreeTest, RemovesLinksWithoutFollowingThem) {
  TestFolder folder;
  std::filesystem::create_directories(folder / "outside");
  write_text(folder / "outside" / "keep", "k");
  std::filesystem::create_directories(folder / "tree" / "inner" / "deeper");
  write_text(folder / "tree" / "inner" / "deeper" / "f", "x");
  // Both links lead out of the tree. Following either one would delete "keep" or its folder.
  std::filesystem::create_symlink(folder / "outside", folder / "tree" / "inner" / "to_outside");
  std::filesystem::create_symlink(folder / "outside" / "keep", folder / "tree" / "file_link");
  std::filesystem::create_symlink(folder / "outside", folder / "top_link");

  ASSERT_TRUE(remove_tree(folder / "tree"));
  // With a trailing slash the system would normally resolve the link to its folder. The link alone
  // must go, and "outside" must stay.
  ASSERT_TRUE(remove_tree(folder / "top_link/"));
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"outside"});
  EXPECT_EQ(read_text(folder / "outside" / "keep"), "k");
  // Removing what isn't there is a success, also when its parent is missing, so a removal can be
  // repeated.
  EXPECT_TRUE(remove_tree(folder / "missing"));
  EXPECT_TRUE(remove_tree(folder / "missing" / "below"));
  // This path names the test folder itself through "..", and it is refused instead of being
  // resolved and emptied.
  EXPECT_EQ(remove_tree(folder / "outside" / "..").error().code, "io_error");
}

TEST(RemoveTreeTest, ReportsAFailedRemovalAndFinishesOnRetry) {
  TestFolder folder;
  std::filesystem::create_directories(folder / "tree" / "a");
  write_text(folder / "tree" / "a" / "f", "x");
  {
    FaultFileSystem faults;
    // One removal succeeds before the fault, so the tree is left half removed and the retry starts
    // from that state.
    faults.fail_call(2, EIO, FsCall::unlink);
    ScopedFileSystem installed(faults);
    EXPECT_EQ(remove_tree(folder / "tree").error().code, "io_error");
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "tree"));
  // The guard is gone by now, so the retry runs on the real file system and finishes what remains.
  ASSERT_TRUE(remove_tree(folder / "tree"));
  EXPECT_FALSE(std::filesystem::exists(folder / "tree"));
}

TEST(FreeSpaceTest, MeasuresAndReportsMissingPaths) {
  TestFolder folder;
  auto space = free_space(folder.path());
  ASSERT_TRUE(space);
  EXPECT_GT(*space, 0u);
  EXPECT_EQ(free_space(folder / "missing").error().code, "file_not_found");
}

}  // namespace
}  // namespace vorlane_model::fs

namespace vorlane_model::fs {
namespace {

TEST(WorkingFolderTest, ReadsTheWorkingFolderThroughTheSeam) {
  EXPECT_EQ(working_folder().value(), std::filesystem::current_path());
  vorlane_testing::FaultFileSystem faults;
  ScopedFileSystem installed(faults);
  // Reading the working folder counts as a stat call, so this is the kind to fail. The fault is
  // used up by one call, and the next succeeds.
  faults.fail_call(1, EACCES, FsCall::stat);
  EXPECT_EQ(working_folder().error().code, "permission_denied");
  EXPECT_TRUE(working_folder());
}

}  // namespace
}  // namespace vorlane_model::fs

namespace vorlane_model::fs {
namespace {

// Links are made and read through the seam, so a test can fail either call;
// a text longer than the first buffer still comes back whole.
TEST(SymbolicLinkSeamTest, MakesAndReadsLinksAndCanFailEither) {
  vorlane_testing::TestFolder folder;
  vorlane_testing::FaultFileSystem faults;
  ScopedFileSystem installed(faults);
  // The link calls take an open folder and a name inside it, so the descriptor has to stay open
  // until the last of them.
  const UniqueFd at = open_folder_no_follow(folder.path()).value();
  // The text is 309 characters long: 9 for "versions/" and 300 more.
  const std::string long_target = "versions/" + std::string(300, 'v');
  ASSERT_TRUE(file_system().symlink_at(long_target, at.get(), "current"));
  EXPECT_EQ(file_system().read_link_at(at.get(), "current").value(), long_target);
  // A taken name is refused with the real EEXIST and the old link stays. The refused call still
  // counts, hence the two calls below.
  EXPECT_EQ(file_system().symlink_at("x", at.get(), "current").error(), EEXIST);
  EXPECT_EQ(faults.calls(FsCall::symlink), 2U);
  faults.fail_call(1, EIO, FsCall::read_link);
  EXPECT_EQ(file_system().read_link_at(at.get(), "current").error(), EIO);
  faults.fail_call(1, ENOSPC, FsCall::symlink);
  EXPECT_EQ(file_system().symlink_at("x", at.get(), "other").error(), ENOSPC);
  // The injected read fault is already spent, so this ENOENT comes from the folder itself.
  EXPECT_EQ(file_system().read_link_at(at.get(), "missing").error(), ENOENT);
  EXPECT_EQ(fs_call_name(FsCall::symlink), "symlink");
  EXPECT_EQ(fs_call_name(FsCall::read_link), "read_link");
}

}  // namespace
}  // namespace vorlane_model::fs
