/*
 * Checks the stored module versions: how a reference becomes a key, how saving, status changes and
 * deletion act on a row, and which rows a snapshot shows. A repeated save may change a row's
 * status but not its entry or signer. Successful writes raise the inventory revision even when no
 * row is affected, and refused ones leave it alone, so the tests count calls to predict it.
 */
#include <gtest/gtest.h>

#include "registry_fixture.hpp"
#include "vorlane_modules/registry/ref_key.hpp"

namespace vorlane_modules::registry::testing {
namespace {

using RegistryVersionsTest = RegistryTest;

const ModuleRef kReader = make_ref("ru.brindlow.reader", "1.2.0", 'e');

TEST(RefKeyTest, JoinsTheFourPartsWithTheCanonicalVersion) {
  // The target reads "any" when make_ref is given none. Build metadata such as +7 is part of the
  // key, so versions that differ in it alone get separate keys.
  EXPECT_EQ(ref_key(kReader), "ru.brindlow.reader/1.2.0/any/" + std::string(64, 'e'));
  EXPECT_EQ(ref_key(make_ref("ru.brindlow.reader", "1.2.0-beta.1+7", '0', "aarch64-apple-darwin")),
            "ru.brindlow.reader/1.2.0-beta.1+7/aarch64-apple-darwin/" + std::string(64, '0'));
}

TEST_F(RegistryVersionsTest, SavingCachedKeepsAnInstalledVersionInstalled) {
  const auto entry = make_entry(kReader);
  struct Step {
    const char* status_before;  // set with set_status first, or nothing
    const char* status_after;
    std::uint64_t inventory_after;
  };
  // The inventory column counts successful calls. The first two steps save once each, giving 1 and
  // 2; the others set a status and then save, giving 4 and 6. Saving again leaves installed as it
  // is but turns quarantined back into cached.
  const Step steps[] = {{nullptr, "cached", 1},
                        {nullptr, "cached", 2},
                        {"installed", "installed", 4},
                        {"quarantined", "cached", 6}};
  for (const auto& step : steps) {
    if (step.status_before != nullptr) {
      ASSERT_TRUE(registry().set_status(kReader, step.status_before));
    }
    ASSERT_TRUE(registry().save_cached(entry, "release1"));
    EXPECT_EQ(registry().status(kReader), std::optional<std::string>(step.status_after));
    EXPECT_EQ(registry().inventory_revision(), step.inventory_after);
  }
  EXPECT_EQ(side_int("SELECT count(*) FROM module_versions"), 1);
  EXPECT_EQ(registry().entry(kReader), std::optional<CatalogEntry>(entry));
}

TEST_F(RegistryVersionsTest, AStoredRowKeepsItsFirstEntryAndSigner) {
  ASSERT_TRUE(registry().save_cached(make_entry(kReader, 100), "release1"));
  // Both entries have the same reference and so the same key. The second save succeeds, but its
  // size of 200 and its signer are ignored in favour of the stored ones.
  ASSERT_TRUE(registry().save_cached(make_entry(kReader, 200), "release2"));
  EXPECT_EQ(registry().version_info(kReader),
            std::optional<VersionInfo>(VersionInfo{"cached", "release1"}));
  EXPECT_EQ(registry().entry(kReader)->value().archive_bytes, 100u);
}

TEST_F(RegistryVersionsTest, OneVersionWithTwoHashesIsAConflict) {
  ASSERT_TRUE(registry().save_cached(make_entry(kReader), "release1"));
  // The quarantined row still takes part in the conflict check, so the same version cannot come in
  // under another hash. The revision stays at 2, one for the save and one for this status change.
  ASSERT_TRUE(registry().set_status(kReader, "quarantined"));
  expect_error(
      registry().save_cached(make_entry(make_ref("ru.brindlow.reader", "1.2.0", 'f')), "k"),
      "module_version_conflict", "Одна версия модуля имеет разные хеши");
  EXPECT_EQ(registry().inventory_revision(), 2u);
  // Build metadata makes another version; another target another build.
  const ModuleRef others[] = {
      make_ref("ru.brindlow.reader", "1.2.0+a", 'f'),
      make_ref("ru.brindlow.reader", "1.2.0+b", '1'),
      make_ref("ru.brindlow.reader", "1.2.0", '2', "x86_64-pc-windows-msvc")};
  // None of these clashes with the stored 1.2.0: a conflict needs the same id, the same version
  // including build metadata, and the same target. With the first row they make 4 entries.
  for (const auto& other : others) ASSERT_TRUE(registry().save_cached(make_entry(other), "k"));
  EXPECT_EQ(registry().all_entries()->size(), 4u);
}

TEST_F(RegistryVersionsTest, SnapshotLeavesQuarantinedVersionsOut) {
  const ModuleRef refs[] = {make_ref("ru.brindlow.zeta", "1.0.0"),
                            make_ref("ru.brindlow.alpha", "2.0.0"),
                            make_ref("ru.brindlow.alpha", "10.0.0")};
  for (const auto& ref : refs) ASSERT_TRUE(registry().save_cached(make_entry(ref), "k"));
  // Zeta remains visible through all_entries and version_info; the snapshot alone leaves it out.
  ASSERT_TRUE(registry().set_status(refs[0], "quarantined"));
  auto all = registry().all_entries();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  // Ascending key text: "10.0.0" sorts before "2.0.0".
  EXPECT_EQ((*all)[0].module_ref, refs[2]);
  EXPECT_EQ((*all)[1].module_ref, refs[1]);
  EXPECT_EQ((*all)[2].module_ref, refs[0]);
  auto snapshot = registry().snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->entries.size(), 2u);
  EXPECT_EQ(snapshot->entries[0].module_ref, refs[2]);
  EXPECT_EQ(snapshot->entries[1].module_ref, refs[1]);
  EXPECT_EQ(registry().version_info(refs[0]),
            std::optional<VersionInfo>(VersionInfo{"quarantined", "k"}));
}

TEST_F(RegistryVersionsTest, StatusAndDeletionOfAbsentRowsStillCount) {
  // A status for an absent row creates nothing, yet it raises the revision to 1 and the deletion
  // raises it to 2. Saving and deleting a real row then gives 3 and 4.
  ASSERT_TRUE(registry().set_status(kReader, "installed"));
  ASSERT_TRUE(registry().delete_version(kReader));
  EXPECT_EQ(registry().inventory_revision(), 2u);
  EXPECT_EQ(registry().status(kReader), std::optional<std::string>());
  EXPECT_EQ(registry().entry(kReader), std::optional<CatalogEntry>());
  EXPECT_EQ(registry().version_info(kReader), std::optional<VersionInfo>());
  ASSERT_TRUE(registry().save_cached(make_entry(kReader), "k"));
  ASSERT_TRUE(registry().delete_version(kReader));
  EXPECT_EQ(registry().status(kReader), std::optional<std::string>());
  EXPECT_EQ(registry().inventory_revision(), 4u);
}

TEST_F(RegistryVersionsTest, RefusalsLeaveTheInventoryAsItWas) {
  ASSERT_TRUE(registry().save_cached(make_entry(kReader), "k"));
  // An unknown status is refused by the database, so the row stays cached and the revision is not
  // raised.
  expect_error(registry().set_status(kReader, "lost"), "module_database_error", kDbMessage);
  EXPECT_EQ(registry().status(kReader), std::optional<std::string>("cached"));
  EXPECT_EQ(registry().inventory_revision(), 1u);
  // The value is valid JSON but not an entry. Saving the same reference again also fails, so a
  // save does not repair a damaged row by writing over it.
  side_sql("UPDATE module_versions SET entry_json='[1]'");
  expect_error(registry().entry(kReader), "invalid_data", kInvalidData);
  expect_error(registry().all_entries(), "invalid_data", kInvalidData);
  expect_error(registry().snapshot(), "invalid_data", kInvalidData);
  expect_error(registry().save_cached(make_entry(kReader), "k"), "invalid_data", kInvalidData);
  EXPECT_EQ(registry().inventory_revision(), 1u);
}

}  // namespace
}  // namespace vorlane_modules::registry::testing
