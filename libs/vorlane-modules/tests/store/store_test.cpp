/*
 * Exercises the module store on real temporary folders, from opening it to flushing a tree to
 * disk. A package goes from its source file into downloads/ under its hash, then is extracted
 * below staging/ in a folder named by the operation, and ends in versions/; a removal first moves
 * the version back into staging/, and discard deletes it there. The tests compare what is on disk
 * as well as the returned result, since a refused call has to leave the folders as they were.
 * Where the order of system calls matters, a recording or failing file system is installed for a
 * narrow scope.
 */
#include "vorlane_modules/store/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_modules/store/sync.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_modules::store {
namespace {

using package::testing::expect_outcome;
using testing::names_in;
using testing::permission_bits;
using testing::StoreTest;
using testing::tree_of;
using vorlane_module_contracts::manifest::ModuleRef;
namespace stdfs = std::filesystem;

// Both link messages come with the code module_path_invalid, so the text is what separates a link
// directly under the root from one on the path of a version.
constexpr const char* kRootLink = "Каталог модулей содержит внешнюю ссылку";
constexpr const char* kVersionLink = "Версия модуля содержит внешнюю ссылку";
// Likewise, a bad hash and a bad target share module_ref_invalid and differ in the text.
constexpr const char* kBadHash = "Некорректный хеш ссылки модуля";
constexpr const char* kBadTarget = "Неизвестный target ссылки модуля";

// Builds a reference without any package behind it, enough for the path rules. The version carries
// a pre-release and build metadata, so the paths have to keep both.
ModuleRef ref_with(const std::string& target, std::string hash = std::string(64, 'a')) {
  return {*vorlane_module_contracts::manifest::ModuleId::from_str("ru.brindlow.reader"),
          *vorlane_module_contracts::semver::Version::parse("1.2.0-beta.1+7"), target,
          std::move(hash)};
}

TEST(StoreOpenTest, CreatesTheRootAndItsFolders) {
  vorlane_testing::TestFolder folder;
  // Neither a nor b exists yet, so opening has to create the parents as well.
  auto store = Store::open(folder.path() / "a/b/modules");
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->root(), stdfs::canonical(folder.path() / "a/b/modules"));
  EXPECT_EQ(tree_of(store->root()), (std::set<std::string>{"downloads", "staging", "versions"}));

  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // folder is opened again. Opening an existing store must keep what it holds.
  std::ofstream(store->downloads() / "kept.vlmod") << "x";
  auto again = Store::open(folder.path() / "a/b/modules");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(tree_of(again->root()),
            (std::set<std::string>{"downloads", "downloads/kept.vlmod", "staging", "versions"}));
}

// A link at the root itself is followed and resolved once, in contrast to links inside the root,
// which the next test expects to be refused.
TEST(StoreOpenTest, ARootBehindALinkIsCanonical) {
  vorlane_testing::TestFolder folder;
  stdfs::create_directories(folder.path() / "real");
  stdfs::create_directory_symlink(folder.path() / "real", folder.path() / "link");
  auto store = Store::open(folder.path() / "link");
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->root(), stdfs::canonical(folder.path() / "real"));
}

// The rule is about being a link and not about where it leads: even a target within the root is
// refused. The dangling case matters because a check that follows links would take it for a
// missing folder.
TEST(StoreOpenTest, RefusesInnerFoldersThatAreLinks) {
  struct Row {
    const char* name;
    const char* folder;
    bool target_inside;
  };
  for (const auto& row : {Row{"staging to a folder of the root", "staging", true},
                          Row{"downloads to a folder outside", "downloads", false},
                          Row{"versions dangling", "versions", false}}) {
    SCOPED_TRACE(row.name);
    vorlane_testing::TestFolder folder;
    const auto root = folder.path() / "modules";
    stdfs::create_directories(root / "elsewhere");
    stdfs::create_directories(folder.path() / "outside");
    // Picks elsewhere for the inside row, the never created "gone" for versions, and the existing
    // outside folder for downloads.
    const auto target = row.target_inside                       ? root / "elsewhere"
                        : std::string(row.folder) == "versions" ? folder.path() / "gone"
                                                                : folder.path() / "outside";
    stdfs::create_directory_symlink(target, root / row.folder);
    expect_outcome(Store::open(root), "module_path_invalid", kRootLink);
  }
}

TEST_F(StoreTest, ArchivePathsAndHashRules) {
  // Uses f, the highest hexadecimal digit, as the counterpart of the g refused below.
  const auto good = ref_with("any", std::string(64, 'f'));
  EXPECT_EQ(*store().archive(good),
            store().root() / "downloads" / (std::string(64, 'f') + ".vlmod"));
  // Each string breaks one rule: upper case, one character short, one too long, a last character
  // just past f, and empty.
  for (const auto& hash : {std::string(64, 'F'), std::string(63, 'a'), std::string(65, 'a'),
                           std::string(63, 'a') + "g", std::string()}) {
    SCOPED_TRACE(hash);
    expect_outcome(store().archive(ref_with("any", hash)), "module_ref_invalid", kBadHash);
    // The target is wrong too, and the hash error is still the one expected, so the hash is
    // checked first.
    expect_outcome(store().version(ref_with("no-such-target", hash)), "module_ref_invalid",
                   kBadHash);
  }
}

TEST_F(StoreTest, VersionPathsAndTargetRules) {
  // The path runs id, version, target, hash, so builds that differ in target or content alone get
  // separate folders.
  const std::string tail = "ru.brindlow.reader/1.2.0-beta.1+7";
  for (const std::string_view target :
       {std::string_view("any"), std::string_view("aarch64-apple-darwin"),
        std::string_view("x86_64-pc-windows-msvc"),
        vorlane_module_contracts::compatibility::kCoreTarget}) {
    SCOPED_TRACE(target);
    auto path = store().version(ref_with(std::string(target)));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, store().root() / "versions" / tail / target / std::string(64, 'a'));
  }
  // Asking for a path creates nothing, not even the folder of the id.
  EXPECT_TRUE(names_in(store().versions()).empty());
  // Targets are matched whole and by case. Joined unchecked, any/../x would step back out of the
  // target folder and end at x beside it.
  for (const char* target : {"x86_64-apple-darwin", "ANY", "", "any/../x"}) {
    SCOPED_TRACE(target);
    expect_outcome(store().version(ref_with(target)), "module_ref_invalid", kBadTarget);
  }
}

TEST_F(StoreTest, VersionRefusesComponentsThatAreLinks) {
  const auto ref = ref_with("any");
  const auto id_folder = store().versions() / "ru.brindlow.reader";
  // The link's destination has the expected version folder, so code that followed the link would
  // find nothing odd further down.
  stdfs::create_directories(store().root() / "other/1.2.0-beta.1+7");
  stdfs::create_directory_symlink(store().root() / "other", id_folder);
  expect_outcome(store().version(ref), "module_path_invalid", kVersionLink);
  // Deletes the link and not its destination, which frees the name for a real folder.
  stdfs::remove(id_folder);

  // Deeper down, and a dangling link as the last component.
  const auto target_folder = id_folder / "1.2.0-beta.1+7/any";
  stdfs::create_directories(target_folder);
  stdfs::create_directory_symlink(folder_.path() / "gone", target_folder / std::string(64, 'a'));
  expect_outcome(store().version(ref), "module_path_invalid", kVersionLink);
  // Removal has to refuse as well, or it would act on a path that passes through a link.
  expect_outcome(store().remove(ref), "module_path_invalid", kVersionLink);
  // Looks at the link itself; exists() follows it and would report false for a dangling one even
  // if it had been kept.
  EXPECT_TRUE(stdfs::is_symlink(target_folder / std::string(64, 'a')));
}

TEST_F(StoreTest, CachingAPackageTwiceKeepsOneFile) {
  const auto spec = package::testing::good_spec();
  const auto source = write_package(spec);
  auto first = store().cache_local(source, trust_, core_);
  // The second call finds the file of the first at its own path and has to accept it with an equal
  // result.
  auto second = store().cache_local(source, trust_, core_);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(first->entry.module_ref, ref_of(spec, source));
  EXPECT_EQ(first->entry.manifest, testing::signed_manifest(spec));
  EXPECT_EQ(first->entry.archive_bytes, stdfs::file_size(source));
  // A package cached from a local file has no download address.
  EXPECT_TRUE(first->entry.url.empty());
  EXPECT_EQ(first->signer, "release");
  const auto cached = *store().archive(first->entry.module_ref);
  // A single name also shows that no temporary copy stays behind.
  EXPECT_EQ(names_in(store().downloads()), (std::set<std::string>{cached.filename().string()}));
  EXPECT_EQ(*vorlane_modules_testing::read_bytes(cached),
            *vorlane_modules_testing::read_bytes(source));
  // Readable and writable by the owner alone, whatever the mode of the source.
  EXPECT_EQ(permission_bits(cached), 0600u);
}

TEST_F(StoreTest, AnotherBuildAtTheCachePathIsKept) {
  const auto spec = package::testing::good_spec();
  const auto source = write_package(spec);
  const auto other = write_package(testing::worker_spec(), "other.vlmod");
  // The path comes from the hash of `source`, but the content put there is that of `other`, so
  // name and content disagree.
  const auto cached = *store().archive(ref_of(spec, source));
  stdfs::copy_file(other, cached);
  expect_outcome(store().cache_local(source, trust_, core_), "module_hash_mismatch",
                 "Существующий кэш повреждён");
  // The mismatch is reported and the file stays byte for byte; caching doesn't overwrite it with
  // the good package.
  EXPECT_EQ(*vorlane_modules_testing::read_bytes(cached),
            *vorlane_modules_testing::read_bytes(other));
  EXPECT_EQ(names_in(store().downloads()), (std::set<std::string>{cached.filename().string()}));
}

TEST_F(StoreTest, CachingRefusesWhatDoesNotVerify) {
  expect_outcome(store().cache_local(folder_.path() / "missing.vlmod", trust_, core_),
                 "file_not_found", nullptr);
  auto spec = package::testing::good_spec();
  // Set before the package is written, so the package names a key that the trust store doesn't
  // have.
  spec.key_id = "unknown";
  expect_outcome(store().cache_local(write_package(spec), trust_, core_), "module_key_unknown",
                 nullptr);
  EXPECT_TRUE(names_in(store().downloads()).empty());
}

// The 256 MiB limit, by the source's size and by the bytes it yields. The
// sources are sparse or endless, and the store lies in memory where the
// system has a tmpfs, so that no test writes a quarter gigabyte to disk.
class CacheLimitTest : public ::testing::Test {
 protected:
  // Memory is used when /dev/shm is a writable folder, else a folder below the test's own. The
  // process id keeps test processes running at the same time apart.
  void SetUp() override {
    const stdfs::path shm = "/dev/shm";
    base_ = stdfs::is_directory(shm) && ::access(shm.c_str(), W_OK) == 0
                ? shm / ("vorlane-store-" + std::to_string(::getpid()))
                : folder_.path() / "memory";
    // A process that ended before TearDown may have left a folder under the same id.
    stdfs::remove_all(base_);
    // Opening creates base_ on the way to modules, and sparse() relies on that to write its file
    // there.
    store_.emplace(*Store::open(base_ / "modules"));
  }
  // A folder in /dev/shm doesn't lie below folder_, so it needs a removal of its own.
  void TearDown() override { stdfs::remove_all(base_); }

  stdfs::path sparse(std::uint64_t bytes) {
    const auto path = base_ / "sparse.vlmod";
    // Empties the file left by an earlier call; the resize then extends it as a hole that reads as
    // zeros and takes next to no space on file systems with sparse files.
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    stdfs::resize_file(path, bytes);
    return path;
  }

  vorlane_testing::TestFolder folder_;
  stdfs::path base_;
  // Empty until SetUp, because the place of the store is chosen there.
  std::optional<Store> store_;
  trust::TrustStore trust_ = package::testing::trusted_store();
  vorlane_module_contracts::compatibility::CoreCapabilities core_ =
      package::testing::capabilities();
};

// 256 × 1024 × 1024 is 268,435,456. At that size the error is about the ZIP format, which proves
// that the size check was passed; one byte more gives the size error.
TEST_F(CacheLimitTest, AcceptsExactly256MiBAndRefusesOneByteMore) {
  // Accepted by size and copied whole; then refused as no ZIP archive.
  expect_outcome(store_->cache_local(sparse(268'435'456), trust_, core_), "module_archive_invalid",
                 "Не найден конец ZIP-контейнера");
  EXPECT_TRUE(names_in(store_->downloads()).empty());
  expect_outcome(store_->cache_local(sparse(268'435'457), trust_, core_), "module_oversize",
                 "Архив модуля слишком велик");
  EXPECT_TRUE(names_in(store_->downloads()).empty());
  // No size to go by: the copy stops one chunk past the limit.
  expect_outcome(store_->cache_local("/dev/zero", trust_, core_), "module_oversize",
                 "Архив модуля слишком велик");
  EXPECT_TRUE(names_in(store_->downloads()).empty());
}

TEST_F(StoreTest, PrepareExtractsTheCachedBuild) {
  const auto spec = package::testing::good_spec();
  auto cached = store().cache_local(write_package(spec), trust_, core_);
  ASSERT_TRUE(cached) << cached.error();
  auto staged = store().prepare(cached->entry.module_ref, "operation-1", trust_, core_);
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(staged->root.parent_path(), store().staging() / "operation-1");
  EXPECT_EQ(staged->module_ref, cached->entry.module_ref);
  EXPECT_TRUE(stdfs::exists(staged->root / "payload/panel.js"));
  // Copied out now, because the next statement destroys the staged value that holds it.
  const auto root = staged->root;
  // Assigning a failure drops the staged module, and with it goes the extracted folder. The folder
  // of the operation stays.
  staged = vorlane_model::error::fail("dropped", "");
  EXPECT_FALSE(stdfs::exists(root));
  EXPECT_TRUE(stdfs::is_directory(store().staging() / "operation-1"));
}

TEST_F(StoreTest, PrepareRefusesAMissingOrForeignCache) {
  const auto spec = package::testing::good_spec();
  const auto source = write_package(spec);
  const auto ref = ref_of(spec, source);
  // Nothing has been cached under this hash yet.
  expect_outcome(store().prepare(ref, "op", trust_, core_), "file_not_found", nullptr);
  stdfs::copy_file(write_package(testing::worker_spec(), "other.vlmod"), *store().archive(ref));
  expect_outcome(store().prepare(ref, "op", trust_, core_), "module_hash_mismatch",
                 "Кэш не соответствует выбранному ModuleRef");
  // Not even the folder "op" is there, so both refusals come before anything is created in
  // staging/.
  EXPECT_TRUE(names_in(store().staging()).empty());
}

TEST_F(StoreTest, VerifyInstalledHasNoLifetime) {
  const auto spec = package::testing::good_spec();
  const auto ref = install(spec);
  auto installed = store().verify_installed(ref, trust_, core_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->root, *store().version(ref));
  EXPECT_EQ(installed->module_ref, ref);
  EXPECT_EQ(installed->manifest, testing::signed_manifest(spec));
  // A staged module owns its folder and deletes it when dropped; an installed one must not, or
  // merely verifying a version would erase it. The assignment below drops the result to prove it.
  EXPECT_FALSE(installed->lifetime);
  installed = vorlane_model::error::fail("dropped", "");
  EXPECT_TRUE(stdfs::exists(*store().version(ref) / "module.json"));
}

// Removing an absent version succeeds with an empty moved_folder, and discard accepts that value,
// so a caller can repeat a removal without checking first.
TEST_F(StoreTest, RemovingWhatIsNotThereChangesNothing) {
  const auto ref = ref_with("any");
  auto removed = store().remove(ref);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(removed->moved_folder);
  EXPECT_TRUE(store().discard(*removed));
  EXPECT_EQ(tree_of(store().root()), (std::set<std::string>{"downloads", "staging", "versions"}));
}

TEST_F(StoreTest, RemovingOnlyACachedFile) {
  const auto spec = package::testing::good_spec();
  auto cached = store().cache_local(write_package(spec), trust_, core_);
  ASSERT_TRUE(cached);
  auto removed = store().remove(cached->entry.module_ref);
  ASSERT_TRUE(removed) << removed.error();
  // No version folder was moved, so the cached file is already gone without a call of discard.
  EXPECT_FALSE(removed->moved_folder);
  EXPECT_EQ(tree_of(store().root()), (std::set<std::string>{"downloads", "staging", "versions"}));
}

// The version folder leaves versions/ in one rename before anything is
// deleted, so that a crash midway never leaves half a folder there.
TEST_F(StoreTest, RemovingMovesTheFolderFirst) {
  const auto ref = install(testing::worker_spec());
  const auto folder = *store().version(ref);
  const auto cached = *store().archive(ref);
  vorlane_testing::FaultFileSystem recording;
  // Declared outside the scope so that the result survives it, while the recording covers the
  // calls of remove and none of the checks that follow.
  vorlane_model::error::Result<RemovedVersion> removed;
  {
    vorlane_model::fs::ScopedFileSystem installed(recording);
    removed = store().remove(ref);
  }
  ASSERT_TRUE(removed) << removed.error();
  ASSERT_TRUE(removed->moved_folder);
  EXPECT_EQ(removed->moved_folder->parent_path(), store().staging());
  EXPECT_TRUE(removed->moved_folder->filename().string().starts_with(".removed-"));
  // The moved folder is still whole: remove takes it out of versions/, and deleting its content is
  // left to discard.
  EXPECT_TRUE(stdfs::exists(*removed->moved_folder / "payload/bin/worker"));
  EXPECT_FALSE(stdfs::exists(folder));
  EXPECT_FALSE(stdfs::exists(cached));
  EXPECT_EQ(recording.steps(), (std::vector<std::string>{kRemoveMovedStep}));
  std::vector<vorlane_model::fs::FsCall> changes;
  // Keeps just renames and unlinks, so that opens, flushes and lookups may change without breaking
  // the test.
  for (const auto& call : recording.recorded_calls()) {
    if (call.kind == vorlane_model::fs::FsCall::rename ||
        call.kind == vorlane_model::fs::FsCall::unlink) {
      changes.push_back(call.kind);
    }
  }
  // The rename is the version folder leaving versions/. The unlink is the cached archive, since
  // the moved folder still has its files.
  EXPECT_EQ(changes,
            (std::vector{vorlane_model::fs::FsCall::rename, vorlane_model::fs::FsCall::unlink}));

  ASSERT_TRUE(store().discard(*removed));
  // "op" is left from the prepare step in install; the moved folder is gone.
  EXPECT_EQ(names_in(store().staging()), (std::set<std::string>{"op"}));
  EXPECT_TRUE(names_in(store().downloads()).empty());
  expect_outcome(store().verify_installed(ref, trust_, core_), "file_not_found", nullptr);
}

// Files first, then their folder, then the folder above: read off the
// order of opens and flushes.
TEST(SyncTreeTest, FlushesFilesBeforeTheirFolders) {
  vorlane_testing::TestFolder folder;
  const auto top = folder.path() / "top";
  stdfs::create_directories(top / "sub");
  std::ofstream(top / "sub/a") << "a";
  std::ofstream(top / "sub/b") << "b";
  vorlane_testing::FaultFileSystem recording;
  {
    vorlane_model::fs::ScopedFileSystem installed(recording);
    ASSERT_TRUE(sync_tree(top));
  }
  // Opens are noted with their path and flushes without one, so a flush is matched to its file by
  // its place in the list.
  std::vector<std::string> order;
  for (const auto& call : recording.recorded_calls()) {
    if (call.kind == vorlane_model::fs::FsCall::open) order.push_back("open " + call.path);
    if (call.kind == vorlane_model::fs::FsCall::fsync) order.push_back("flush");
  }
  // Four opens, of top, sub, a and b, and one flush for each.
  ASSERT_EQ(order.size(), 8u);
  // Top is opened by its full path and sub by its bare name, as an open relative to the parent
  // folder does.
  EXPECT_EQ(std::vector(order.begin(), order.begin() + 2),
            (std::vector<std::string>{"open " + top.string(), "open sub"}));
  // A folder lists its entries in no fixed order, so the two file names are compared with
  // themselves here and checked as a set below. What is fixed is that each file is flushed right
  // after its open and both folders come last.
  EXPECT_EQ(std::vector(order.begin() + 2, order.end()),
            (std::vector<std::string>{order[2], "flush", order[4], "flush", "flush", "flush"}));
  EXPECT_EQ((std::set<std::string>{order[2], order[4]}),
            (std::set<std::string>{"open a", "open b"}));
}

TEST(SyncTreeTest, TheFirstFailureEndsTheWalk) {
  vorlane_testing::TestFolder folder;
  stdfs::create_directories(folder.path() / "top/sub");
  std::ofstream(folder.path() / "top/sub/a") << "a";
  vorlane_testing::FaultFileSystem faults;
  // Files are flushed first, so the first flush is that of a.
  faults.fail_fsync(1, EIO);
  {
    vorlane_model::fs::ScopedFileSystem installed(faults);
    expect_outcome(sync_tree(folder.path() / "top"), "io_error", nullptr);
  }
  // A count of one shows that sub and top weren't flushed after the failure.
  EXPECT_EQ(faults.calls(vorlane_model::fs::FsCall::fsync), 1u);
  // The failing file system is no longer installed, so this error comes from the link, although it
  // points to an existing file inside the tree.
  stdfs::create_symlink("sub/a", folder.path() / "top/link");
  expect_outcome(sync_tree(folder.path() / "top"), "io_error", nullptr);
}

}  // namespace
}  // namespace vorlane_modules::store
