/*
 * Publishes prepared packages from a staging folder into a store opened on a temporary folder, and
 * checks where the files end up. A successful publish moves the folder to packages/id/version,
 * while a refused one returns an error code and leaves the prepared files in staging. The refusals
 * share one store with an earlier success, so their order matters: the duplicate case fails
 * because dict/v1 was published before it.
 */
#include "vorlane_storage/package/package_store.hpp"

#include <gtest/gtest.h>

#include "package_fixture.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_storage::package {
namespace {

using testing::build_package;
using vorlane_testing::TestFolder;
namespace stdfs = std::filesystem;
namespace model = vorlane_model;

TEST(PackageStoreTest, PathChecksBothIdentifiers) {
  TestFolder folder;
  auto store = PackageStore::open(folder.path());
  ASSERT_TRUE(store);
  EXPECT_TRUE(stdfs::is_directory(folder / "packages"));
  struct Case {
    const char* id;
    const char* version;
    bool ok;
  };
  // A dot is refused in the version, and "../x" joined to the store path would climb out of the
  // packages folder.
  const Case cases[] = {
      {"dict", "v1", true}, {"dict", "1.0", false}, {"../x", "v1", false}, {"", "v1", false}};
  for (const auto& c : cases) {
    auto path = store->path(c.id, c.version);
    EXPECT_EQ(path.has_value(), c.ok) << c.id << "/" << c.version;
    if (path) {
      EXPECT_EQ(*path, folder / "packages" / "dict" / "v1");
    } else {
      EXPECT_EQ(path.error().code, "invalid_identifier");
    }
  }
}

TEST(PackageStoreTest, PublishMovesOnlyVerifiedPackages) {
  TestFolder folder;
  auto store = PackageStore::open(folder.path());
  ASSERT_TRUE(store);
  auto staging = folder / "staging";
  stdfs::create_directories(staging);

  auto first = build_package(staging / "a", "dict", "v1", {"cat"}, {{"a.png", "png bytes"}});
  auto published = store->publish(first);
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(published->path, folder / "packages" / "dict" / "v1");
  EXPECT_EQ(published->manifest, first.manifest);
  // The source folder is gone after success, which tells a move from a copy.
  EXPECT_FALSE(stdfs::exists(first.path));
  // The package is verified again from its new path, so the manifest and the files must still
  // agree after the move.
  EXPECT_TRUE(PackageReader::open(published->path)->verify());

  struct Case {
    const char* name;
    // Held as a function so that each package is built, and damaged, just before its own publish
    // call.
    std::function<PreparedPackage()> prepare;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"existing version", [&] { return build_package(staging / "b", "dict", "v1", {"cat"}); },
       "package_exists", "Версия словаря уже существует"},
      {"manifest edited after finish",
       [&] {
         auto p = build_package(staging / "c", "dict", "v2", {"cat"});
         // Just the file on disk changes: the manifest held in p still says v2 while the file says
         // v9, so publish has two differing manifests to compare.
         auto value = model::json::Value::parse(testing::read_file(p.path / "manifest.json"));
         value["package"]["dictionary_version"] = "v9";
         testing::write_file(p.path / "manifest.json", value.dump(2));
         return p;
       },
       "dictionary_mismatch", "Манифест пакета изменился"},
      {"resource changed after finish",
       [&] {
         auto p = build_package(staging / "d", "dict", "v3", {"cat"}, {{"a.png", "png bytes"}});
         // The resource file is named after the hash of its content. The new text is nine bytes
         // long like the old one, so comparing sizes could not reveal the change.
         testing::write_file(p.path / "resources" / model::crypto::sha256_hex("png bytes"),
                             "png bytez");
         return p;
       },
       "checksum_mismatch", "Контрольная сумма ресурса не совпала"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto prepared = c.prepare();
    auto result = store->publish(prepared);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_TRUE(stdfs::exists(prepared.path / "manifest.json"));
  }
  // v3 failed on its checksum and v9 is the version written into the edited manifest; neither
  // refusal may leave a folder in the store.
  EXPECT_FALSE(stdfs::exists(folder / "packages" / "dict" / "v3"));
  EXPECT_FALSE(stdfs::exists(folder / "packages" / "dict" / "v9"));

  // A later version reuses the dictionary folder.
  auto later = build_package(staging / "e", "dict", "v4", {"dog"});
  ASSERT_TRUE(store->publish(later));
  EXPECT_TRUE(stdfs::exists(folder / "packages" / "dict" / "v4" / "content.sqlite"));
}

// A prepared folder that is a link would move the link into the store and
// leave the "immutable" package wherever the link points.
TEST(PackageStoreTest, PublishRefusesAPreparedFolderThatIsALink) {
  TestFolder folder;
  auto store = PackageStore::open(folder.path());
  ASSERT_TRUE(store);
  auto real = build_package(folder / "staging" / "real", "dict", "v1", {"cat"});
  stdfs::create_directory_symlink(real.path, folder / "staging" / "link");
  // The manifest is the one built for the real folder, so the link is the only thing wrong with
  // this package.
  auto result = store->publish(PreparedPackage{folder / "staging" / "link", real.manifest});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "invalid_path");
  EXPECT_EQ(result.error().message, "Некорректный путь пакета");
  // symlink_status looks at the entry itself, so a link moved into the store would be found even
  // if its target were gone.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(folder / "packages" / "dict" / "v1")));
  EXPECT_TRUE(stdfs::is_symlink(folder / "staging" / "link"));
  EXPECT_TRUE(stdfs::exists(real.path / "manifest.json"));
  // The folder the link named is still publishable itself.
  EXPECT_TRUE(store->publish(real));
}

}  // namespace
}  // namespace vorlane_storage::package
