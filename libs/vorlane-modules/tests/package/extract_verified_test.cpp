/*
 * Checks that a verified package is unpacked into a fresh folder below staging with the right
 * bytes and modes, and that this folder goes away with its last holder or when the extraction
 * fails. A test writes a package, passes it through verify_package and moves the result into
 * extract_verified. The move uses the result up, so every further extraction verifies the package
 * again. To try failures, a replacement file system first counts the calls of a good run and then
 * fails them one by one.
 */
#include "vorlane_modules/package/extract_verified.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "../store/store_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_modules::package {
namespace {

using store::testing::names_in;
using store::testing::permission_bits;
using store::testing::tree_of;
using store::testing::worker_spec;
namespace stdfs = std::filesystem;

// The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
// 022 the result is 0644. The mask belongs to the whole process, so no other thread may create
// files between the two calls.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

class ExtractVerifiedTest : public ::testing::Test {
 protected:
  // The path is fixed, so a test has one package file at a time.
  stdfs::path write(const vorlane_modules_testing::PackageSpec& spec) {
    const auto path = folder_.path() / "module.vlmod";
    EXPECT_TRUE(vorlane_modules_testing::write_package(path, spec));
    return path;
  }

  // For packages that are expected to pass. ASSERT_TRUE can't be used in a function that returns a
  // value, hence EXPECT_TRUE with the error printed.
  VerifiedPackage verified(const stdfs::path& package) {
    auto result = verify_package(package, trust_, core_);
    EXPECT_TRUE(result) << result.error();
    return std::move(*result);
  }

  // Gives only the path. Unless a test makes the folder itself, extract_verified has to create it
  // along with its parent.
  stdfs::path staging() const { return folder_.path() / "staging" / "op"; }

  vorlane_testing::TestFolder folder_;
  trust::TrustStore trust_ = testing::trusted_store();
  vorlane_module_contracts::compatibility::CoreCapabilities core_ = testing::capabilities();
};

TEST_F(ExtractVerifiedTest, WritesTheSignedFilesWithTheirModes) {
  const auto spec = worker_spec();
  const auto package = write(spec);
  auto checked = verified(package);
  // Copied out first, because checked is moved into the extraction and its members can't be relied
  // on afterwards.
  const auto manifest_bytes = checked.manifest_bytes;
  const auto signature_bytes = checked.signature_bytes;
  const auto ref = checked.module_ref;

  auto staged = extract_verified(std::move(checked), staging());
  ASSERT_TRUE(staged) << staged.error();

  EXPECT_EQ(staged->root, stdfs::canonical(staged->root));
  EXPECT_EQ(staged->root.parent_path(), stdfs::canonical(staging()));
  const auto name = staged->root.filename().string();
  // The name is ".tmp" and six letters or digits, 4 + 6 = 10. The cast below is needed because
  // std::isalnum is undefined for a negative char.
  ASSERT_EQ(name.size(), 10u);
  EXPECT_TRUE(name.starts_with(".tmp"));
  for (char c : name.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  EXPECT_EQ(staged->module_ref, ref);
  EXPECT_EQ(staged->manifest, store::testing::signed_manifest(spec));
  ASSERT_TRUE(staged->lifetime);
  EXPECT_EQ(staged->lifetime->path(), staged->root);

  // The whole tree is compared, so an extra file or folder fails the test just as a missing one
  // does.
  EXPECT_EQ(
      tree_of(staged->root),
      (std::set<std::string>{"module.json", "module.sig", "payload", "payload/bin",
                             "payload/bin/worker", "payload/data", "payload/data/table.txt"}));
  EXPECT_EQ(*vorlane_modules_testing::read_bytes(staged->root / "payload/bin/worker"),
            "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(*vorlane_modules_testing::read_bytes(staged->root / "module.json"), manifest_bytes);
  EXPECT_EQ(*vorlane_modules_testing::read_bytes(staged->root / "module.sig"), signature_bytes);
  // Payload files have no write bit for anyone, and only the worker may be executed. The two
  // module files instead get the ordinary mode of a new file, which depends on the mask.
  EXPECT_EQ(permission_bits(staged->root / "payload/bin/worker"), 0555u);
  EXPECT_EQ(permission_bits(staged->root / "payload/data/table.txt"), 0444u);
  EXPECT_EQ(permission_bits(staged->root / "module.json"), new_file_mode());
  EXPECT_EQ(permission_bits(staged->root / "module.sig"), new_file_mode());
}

TEST_F(ExtractVerifiedTest, TheLastHolderRemovesTheStagedFolder) {
  auto staged = extract_verified(verified(write(testing::good_spec())), staging());
  ASSERT_TRUE(staged) << staged.error();
  const auto root = staged->root;
  // Now two holders share the folder. Dropping the first must leave it in place, dropping the
  // second removes it, and the staging folder above it stays.
  auto probe_copy = staged->lifetime;
  staged.value().lifetime.reset();
  EXPECT_TRUE(stdfs::exists(root));
  probe_copy.reset();
  EXPECT_FALSE(stdfs::exists(root));
  EXPECT_TRUE(stdfs::exists(staging()));
}

TEST_F(ExtractVerifiedTest, TwoExtractionsGetTwoFolders) {
  const auto package = write(testing::good_spec());
  auto first = extract_verified(verified(package), staging());
  auto second = extract_verified(verified(package), staging());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first->root, second->root);
  EXPECT_EQ(names_in(staging()), (std::set<std::string>{first->root.filename().string(),
                                                        second->root.filename().string()}));
}

// The archive is changed in place after its verification: the open file
// reads the new bytes, and the second reading refuses them.
TEST_F(ExtractVerifiedTest, AnArchiveChangedAfterVerificationLeavesNothing) {
  const auto package = write(testing::good_spec());
  auto checked = verified(package);
  auto bytes = vorlane_modules_testing::read_bytes(package);
  // The text can be found in the raw archive because this entry is stored uncompressed, so its
  // offset is also the place to overwrite.
  const auto at = bytes->find("a { color: red; }");
  ASSERT_NE(at, std::string::npos);
  // Opened without truncating, so the same file is changed in place and the handle kept since
  // verification sees it. Replacing the file at this path would leave that handle on the old
  // bytes. Writing "b" over "a" keeps the length, so the archive's layout is untouched and only
  // the content differs.
  const int fd = ::open(package.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "b", 1, static_cast<off_t>(at)), 1);
  ::close(fd);

  auto staged = extract_verified(std::move(checked), staging());
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().code, "module_archive_invalid");
  EXPECT_EQ(staged.error().message, "Повреждён или не поддерживается архив модуля");
  EXPECT_TRUE(names_in(staging()).empty());
}

// Every file-system call of an extraction failed in turn: each failure is
// reported and leaves no folder behind.
TEST_F(ExtractVerifiedTest, EachFailedCallLeavesNoFolder) {
  const auto package = write(worker_spec());
  // Made beforehand, so that every run takes the same calls.
  stdfs::create_directories(staging());
  std::size_t calls = 0;
  {
    // Verified before the replacement is installed, so the count covers the calls of the
    // extraction alone. The loop below keeps the same order, which makes its nth call match this
    // run.
    auto checked = verified(package);
    vorlane_testing::FaultFileSystem counting;
    vorlane_model::fs::ScopedFileSystem installed(counting);
    auto staged = extract_verified(std::move(checked), staging());
    ASSERT_TRUE(staged) << staged.error();
    calls = counting.calls();
    EXPECT_EQ(counting.steps(), (std::vector<std::string>{kExtractPersistedStep}));
  }
  // Guards the loop against proving nothing: if the extraction went past the replacement, the
  // count would be 0 and the loop would not run at all.
  ASSERT_GT(calls, 20u);
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(nth);
    auto checked = verified(package);
    vorlane_testing::FaultFileSystem faults;
    faults.fail_call(nth, EIO);
    {
      vorlane_model::fs::ScopedFileSystem installed(faults);
      auto staged = extract_verified(std::move(checked), staging());
      EXPECT_FALSE(staged);
      // Exactly one injected failure shows that the nth call was really reached, so the error
      // comes from it and not from something else.
      EXPECT_EQ(faults.injected_failures(), 1u);
    }
    EXPECT_TRUE(names_in(staging()).empty());
  }
}

}  // namespace
}  // namespace vorlane_modules::package
