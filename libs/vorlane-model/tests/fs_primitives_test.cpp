/*
 * Runs the basic file operations on real files: exclusive rename, durable write, bounded read,
 * streamed digest and guarded open. Each case builds its own folder, calls one operation with good
 * and bad input, and checks the error code. Contents are prepared and read back with plain
 * standard streams, so the checks don't depend on the code they judge. Several cases also count
 * the folder's entries, which would expose a temporary file left behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_model::fs {
namespace {

using vorlane_testing::TestFolder;

// The stream is a temporary that closes at the end of the statement, so the text can be read back
// as soon as this returns. An existing file is truncated.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, not as an error.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RenameExclusiveTest, NeverReplaces) {
  TestFolder folder;
  write_text(folder / "a", "a");
  write_text(folder / "b", "b");
  std::filesystem::create_directory(folder / "empty");
  std::filesystem::create_directory(folder / "full");

  struct Case {
    std::string from;
    std::string to;
    bool ok;
  };
  // The order matters: "a" has to survive the refused first row so that the last row can move it.
  // The middle row moves a folder onto an empty folder, which a plain POSIX rename would allow.
  const Case cases[] = {{"a", "b", false}, {"full", "empty", false}, {"a", "c", true}};
  for (const auto& c : cases) {
    auto moved = rename_exclusive(folder / c.from, folder / c.to);
    EXPECT_EQ(moved.has_value(), c.ok) << c.from << " -> " << c.to;
    if (!moved) {
      EXPECT_EQ(moved.error().code, "io_error");
      // A refused move must leave the source where it was.
      EXPECT_TRUE(std::filesystem::exists(folder / c.from));
    }
  }
  EXPECT_EQ(read_text(folder / "b"), "b");
  EXPECT_EQ(read_text(folder / "c"), "a");
  // A missing source has its own code, apart from the io_error of a taken target.
  EXPECT_EQ(rename_exclusive(folder / "missing", folder / "x").error().code, "file_not_found");
}

TEST(DurableWriteTest, ReplacesAndLeavesNoTemporary) {
  TestFolder folder;
  ASSERT_TRUE(write_file_durable(folder / "record.json", "one"));
  ASSERT_TRUE(write_file_durable(folder / "record.json", "two"));
  EXPECT_EQ(read_text(folder / "record.json"), "two");
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) ++files;
  // Two writes to one name leave one entry; a forgotten temporary would make it two.
  EXPECT_EQ(files, 1);
  EXPECT_EQ(write_new_file(folder / "record.json", "x").error().code, "io_error");
  EXPECT_TRUE(sync_directory(folder.path()));
  EXPECT_EQ(sync_directory(folder / "nope").error().code, "file_not_found");
}

// A new file comes in with its mode and never over an existing one; a
// failed fill leaves neither the file nor a temporary.
TEST(DurableWriteTest, CreatesNewFilesAndFilledFiles) {
  TestFolder folder;
  ASSERT_TRUE(write_new_file_durable(folder / "secret", "s", 0600));
  struct stat info {};
  ASSERT_EQ(::stat((folder / "secret").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(write_new_file_durable(folder / "secret", "t", 0600).error().code, "io_error");
  EXPECT_EQ(read_text(folder / "secret"), "s");

  // The callback owns the descriptor while it fills the file and has to hand it back on success,
  // because the parameter is moved in and the caller keeps no copy.
  ASSERT_TRUE(write_file_durable(folder / "filled", [](UniqueFd fd) -> error::Result<UniqueFd> {
    if (auto written = write_all(fd.get(), "abc"); !written)
      return std::unexpected(written.error());
    return fd;
  }));
  EXPECT_EQ(read_text(folder / "filled"), "abc");
  auto failed = write_file_durable(folder / "broken", [](UniqueFd) -> error::Result<UniqueFd> {
    return error::fail("fill_failed", "no");
  });
  // The callback's own error comes through unchanged instead of being turned into an io_error.
  EXPECT_EQ(failed.error().code, "fill_failed");
  const auto fill_x = [](UniqueFd fd) -> error::Result<UniqueFd> {
    if (auto written = write_all(fd.get(), "x"); !written) return std::unexpected(written.error());
    return fd;
  };
  // The callback itself would succeed here, so the refusal comes from the existing target, which
  // must keep "abc".
  EXPECT_EQ(write_new_file_durable(folder / "filled", fill_x, 0644).error().code, "io_error");
  EXPECT_EQ(read_text(folder / "filled"), "abc");
  ASSERT_TRUE(write_new_file_durable(folder / "new", fill_x, 0640));
  ASSERT_EQ(::stat((folder / "new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(read_text(folder / "new"), "x");
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) ++files;
  // The three are "secret", "filled" and "new". Neither "broken" nor a temporary from the refused
  // writes may be among them.
  EXPECT_EQ(files, 3);
}

// The largest file the limit allows is read whole; one byte more is refused.
TEST(ReadBoundedTest, ReadsUpToTheLimit) {
  TestFolder folder;
  const error::AppError too_large("too_large", "big");
  // Five bytes past a chunk, so the content doesn't fit in a single chunk.
  const std::string bytes(kChunkSize + 5, 'x');
  write_text(folder / "f", bytes);
  auto read = read_bounded(folder / "f", bytes.size(), too_large);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, bytes);
  // The same file with a limit one byte below its size gives the error the caller passed in.
  EXPECT_EQ(read_bounded(folder / "f", bytes.size() - 1, too_large).error().code, "too_large");
  EXPECT_EQ(read_bounded(folder / "missing", 10, too_large).error().code, "file_not_found");
}

TEST(FileDigestTest, StreamsAcrossChunkBoundaries) {
  TestFolder folder;
  // The sizes are an empty file, one byte short of a chunk, exactly one chunk, and one byte into a
  // second chunk, where a streaming loop is most likely to drop or repeat data.
  for (std::size_t size : {std::size_t{0}, kChunkSize - 1, kChunkSize, kChunkSize + 1}) {
    std::string bytes(size, '\0');
    // The bytes run 7, 38, 69 and so on, wrapping at 256, so neighbouring bytes differ and a lost
    // or shifted one changes the digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    write_text(folder / "f", bytes);
    auto digest = file_sha256(folder / "f");
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, vorlane_model::crypto::sha256_hex(bytes)) << size;
  }
  // The token is cancelled before the call, and "f" is still readable from the last round, so the
  // error can only come from the token.
  vorlane_model::import::CancelToken token;
  token.cancel();
  EXPECT_EQ(file_sha256(folder / "f", &token).error().code, "cancelled");
  EXPECT_EQ(file_sha256(folder / "missing").error().code, "file_not_found");
}

TEST(OpenRegularTest, RefusesLinksFifosAndDevicesWithoutBlocking) {
  TestFolder folder;
  write_text(folder / "plain", "data");
  std::filesystem::create_symlink(folder / "plain", folder / "link");
  // Nobody opens the other end of this pipe. An ordinary blocking open for reading would wait for
  // a writer and hang the test.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "dir");
  // The first error is for symbolic links, the second for whatever else is not a regular file. A
  // missing path uses neither and stays file_not_found.
  const NotRegularErrors refusals{{"link", "l"}, {"other", "o"}};

  struct Case {
    std::filesystem::path path;
    const char* code;  // nullptr: accepted
  };
  // The link points at "plain", which is accepted under its own name, so its refusal is due to the
  // link and not to its target.
  const Case cases[] = {{folder / "plain", nullptr}, {folder / "link", "link"},
                        {folder / "fifo", "other"},  {"/dev/zero", "other"},
                        {folder / "dir", "other"},   {folder / "missing", "file_not_found"}};
  for (const auto& c : cases) {
    auto opened = open_regular_no_follow(c.path, refusals);
    if (c.code == nullptr) {
      ASSERT_TRUE(opened) << c.path;
      EXPECT_EQ(opened->size, 4u);
    } else {
      ASSERT_FALSE(opened) << c.path;
      EXPECT_EQ(opened.error().code, c.code) << c.path;
    }
  }
}

}  // namespace
}  // namespace vorlane_model::fs
