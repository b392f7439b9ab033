/*
 * Creates fresh folders, files, links and moves inside a throwaway folder, then checks both the
 * drawn name and what really lies on disk. The first case uses the real file system. The others
 * install a fault layer that makes the first draw fail, and call counts then show whether a second
 * name was drawn.
 */
#include "vorlane_model/fs/fresh_name.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_model::fs {
namespace {

namespace stdfs = std::filesystem;

// Holds when the last path component is the prefix plus six letters or digits: for ".tmp" that is
// ten characters in all.
void expect_fresh_name(const stdfs::path& path, const std::string& prefix) {
  const auto name = path.filename().string();
  // The length is asserted first because substr below throws when the name is shorter than the
  // prefix. A failure here leaves only this helper, not the calling test.
  ASSERT_EQ(name.size(), prefix.size() + 6) << name;
  EXPECT_TRUE(name.starts_with(prefix)) << name;
  for (char c : name.substr(prefix.size())) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  }
}

TEST(FreshNameTest, FoldersFilesAndMovesGetNewNames) {
  vorlane_testing::TestFolder folder;
  auto first = create_fresh_folder(folder.path(), ".tmp");
  auto second = create_fresh_folder(folder.path(), ".tmp");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  expect_fresh_name(*first, ".tmp");
  EXPECT_TRUE(stdfs::is_directory(*first));

  auto file = create_fresh_file(folder.path(), ".tmp", 0600);
  ASSERT_TRUE(file) << file.error();
  expect_fresh_name(file->path, ".tmp");
  struct stat info {};
  ASSERT_EQ(::stat(file->path.c_str(), &info), 0);
  // Masking with 0777 drops the file type bits, so only the permissions are compared.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto link = create_fresh_link(folder.path(), ".link-", "versions/a");
  ASSERT_TRUE(link) << link.error();
  expect_fresh_name(*link, ".link-");
  EXPECT_EQ(stdfs::read_symlink(*link), "versions/a");

  auto moved = move_to_fresh_name(*first, folder.path(), ".removed-");
  ASSERT_TRUE(moved) << moved.error();
  expect_fresh_name(*moved, ".removed-");
  EXPECT_TRUE(stdfs::is_directory(*moved));
  EXPECT_FALSE(stdfs::exists(*first));
}

// A name that is taken is drawn again; any other failure is reported.
TEST(FreshNameTest, ATakenNameIsDrawnAgain) {
  vorlane_testing::TestFolder folder;
  vorlane_testing::FaultFileSystem faults;
  ScopedFileSystem installed(faults);
  faults.fail_call(1, EEXIST, FsCall::mkdir);
  auto made = create_fresh_folder(folder.path(), ".tmp");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(faults.calls(FsCall::mkdir), 2u);

  // The number counts from the moment the fault is set, not from the start: two mkdir calls are
  // already behind, and this fails the third. The total of 3 below shows that no further name was
  // tried.
  faults.fail_call(1, EACCES, FsCall::mkdir);
  auto refused = create_fresh_folder(folder.path(), ".tmp");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "permission_denied");
  EXPECT_EQ(faults.calls(FsCall::mkdir), 3u);

  faults.fail_call(1, EEXIST, FsCall::symlink);
  auto linked = create_fresh_link(folder.path(), ".link-", "x");
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(faults.calls(FsCall::symlink), 2u);
}

// The private temporary folder takes its name by the same draw and is
// mode 0700 whatever the umask.
TEST(FreshNameTest, APrivateTemporaryFolderIsDrawnAgainAndPrivate) {
  vorlane_testing::TestFolder folder;
  vorlane_testing::FaultFileSystem faults;
  ScopedFileSystem installed(faults);
  // The folder comes from the second draw, so the mode check below also covers a folder made after
  // a retry.
  faults.fail_call(1, EEXIST, FsCall::mkdir);
  auto made = create_private_temp_folder(folder.path(), ".work-");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(faults.calls(FsCall::mkdir), 2u);
  expect_fresh_name(*made, ".work-");
  struct stat info {};
  ASSERT_EQ(::stat(made->c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace vorlane_model::fs
