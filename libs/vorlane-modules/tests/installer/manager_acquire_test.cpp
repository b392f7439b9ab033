/*
 * Tests leases on installed module versions, and the checks that signed metadata, package digests
 * and Core descriptors must pass before the manager accepts them. The lease tests work on real
 * files: one version cached and extracted, another only cached, so success and each refusal start
 * from a known state. The metadata and Core tests sign bytes with the test release key under a tag
 * and hand both to the manager, then change one thing to see which check answers. Where a test
 * holds a lease or a trust guard, dropping it at the right moment is part of what is tested.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "../trust/trust_fixture.hpp"
#include "manager_fixture.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"

namespace vorlane_modules::installer::testing {
namespace {

namespace stdfs = std::filesystem;

class ManagerAcquireTest : public ManagerTest {
 protected:
  // install() extracts from the cached package, so each version is cached first. 2.0.0 stops
  // there: it has a registry row and a package but no version folder, which is what the refusal
  // test needs.
  void SetUp() override {
    manager_ = open();
    installed_ = cache(manager_, "m.reader", "1.0.0");
    install(manager_, installed_->module_ref);
    cached_ = cache(manager_, "m.reader", "2.0.0");
  }

  Manager manager_;
  // Optional because the entries exist only once cache() has run against an open manager.
  std::optional<CatalogEntry> installed_;
  std::optional<CatalogEntry> cached_;
};

TEST_F(ManagerAcquireTest, LeasesAnInstalledVersionThatVerifies) {
  const std::vector<CatalogEntry> entries = {*installed_};
  {
    // The block bounds the lease's life, so the same removal check is refused inside it and passes
    // right after it.
    auto lease = manager_->acquire(installed_->module_ref);
    ASSERT_TRUE(lease) << lease.error();
    EXPECT_EQ(lease->module_ref, installed_->module_ref);
    // The lease points at the version folder itself, not at a copy, which is why removal has to be
    // blocked meanwhile.
    EXPECT_EQ(lease->root, *manager_->store().version(installed_->module_ref));
    EXPECT_TRUE(stdfs::exists(lease->root / "module.json"));
    EXPECT_TRUE(manager_->leases().contains(installed_->module_ref));
    // A leased version cannot be removed.
    expect_error(manager_->check_removal(entries, {}), "module_in_use");
  }
  EXPECT_FALSE(manager_->leases().contains(installed_->module_ref));
  EXPECT_TRUE(manager_->check_removal(entries, {}));
}

// A lease keeps the lease table, not the manager: the root can be opened
// again while it lives, and dropping it afterwards gives its count back.
TEST_F(ManagerAcquireTest, ALeaseOutlivesItsManager) {
  auto acquired = manager_->acquire(installed_->module_ref);
  ASSERT_TRUE(acquired) << acquired.error();
  // Moved into an optional so the lease can be ended at a chosen point. The moved-from result
  // stays in scope and must not count as a second lease, or the last check would fail.
  auto lease = std::make_optional(std::move(*acquired));
  // Taken by value while the manager still exists. The copy shares its counts with the lease, so
  // it can be asked after the manager is gone.
  const auto leases = manager_->leases();
  manager_.reset();
  ASSERT_TRUE(open());
  EXPECT_TRUE(leases.contains(installed_->module_ref));
  lease.reset();
  EXPECT_FALSE(leases.contains(installed_->module_ref));
}

TEST_F(ManagerAcquireTest, Refusals) {
  // Known to the registry but never installed: cached alone is not enough for a lease.
  expect_error(manager_->acquire(cached_->module_ref), "module_version_unavailable",
               "Установленная версия модуля недоступна");
  // Same id and version with another archive hash is a different version to the manager, and gets
  // the same answer as a cached one.
  auto unknown = cached_->module_ref;
  unknown.archive_sha256 = std::string(64, 'f');
  expect_error(manager_->acquire(unknown), "module_version_unavailable",
               "Установленная версия модуля недоступна");

  const auto folder = *manager_->store().version(installed_->module_ref);
  // Adds the write bit and keeps the others, so the append below can open the file even if
  // extraction left it read-only.
  stdfs::permissions(folder / "payload/panel.js", stdfs::perms::owner_write,
                     stdfs::perm_options::add);
  std::ofstream(folder / "payload/panel.js", std::ios::app) << "tampered";
  // Changed files must be told apart from missing ones, so only the "unavailable" code is ruled
  // out here.
  auto tampered = manager_->acquire(installed_->module_ref);
  ASSERT_FALSE(tampered);
  EXPECT_NE(tampered.error().code, "module_version_unavailable");

  // The registry still says installed while the folder is gone: the code is the same as above, but
  // the message names the missing files.
  stdfs::remove_all(folder);
  expect_error(manager_->acquire(installed_->module_ref), "module_version_unavailable",
               "Файлы закреплённой версии модуля отсутствуют");
  // No refused acquire may leave a count behind, or the version could never be removed.
  EXPECT_EQ(manager_->leases().leased_versions(), 0u);
}

// ---- authorize_metadata ----

class AuthorizeMetadataTest : public ManagerTest {
 protected:
  void SetUp() override { manager_ = open(); }

  static std::string manifest() {
    return vorlane_model::json::to_compact(entry_of("m.reader", "1.0.0").manifest);
  }
  // The signature covers the exact bytes under the module tag; the same bytes signed under the
  // Core tag are a different signature.
  static std::string signature_of(const std::string& bytes) {
    return vorlane_modules_testing::release_key().signature_file("release", trust::kModuleTag,
                                                                 bytes);
  }
  // The default hash 'c' differs from the 'a' behind manifest(), yet the two pass together: the
  // manifest is matched to the ref by its id and version, not by the archive hash.
  static ModuleRef ref(char hash = 'c') {
    return entry_of("m.reader", "1.0.0", {}, hash).module_ref;
  }

  Manager manager_;
};

TEST_F(AuthorizeMetadataTest, SignedMetadataOfTheRefPassesUnderTheTrustRevision) {
  auto revision = manager_->authorize_metadata(ref(), manifest(), signature_of(manifest()));
  ASSERT_TRUE(revision) << revision.error();
  EXPECT_EQ(*revision, 1u);

  auto other = ref();
  // Semver precedence ignores build metadata, so 1.0.0 and 1.0.0+build.2 rank equal. The ref must
  // still be refused, as it has to match exactly.
  other.version = *vorlane_module_contracts::semver::Version::parse("1.0.0+build.2");
  expect_error(manager_->authorize_metadata(other, manifest(), signature_of(manifest())),
               "module_ref_mismatch", "Метаданные не соответствуют ModuleRef");
  // A trailing space leaves the JSON's meaning alone but changes the signed bytes.
  expect_error(manager_->authorize_metadata(ref(), manifest() + " ", signature_of(manifest())),
               "module_signature_invalid");
}

// The size limits hold at their values and refuse one byte more, before the
// trust store is locked: a refusal comes back while a guard holds it.
TEST_F(AuthorizeMetadataTest, SizeLimitsAreTestedBeforeTheTrustLock) {
  const std::string signature = signature_of(manifest());
  struct Case {
    std::size_t manifest_bytes;
    std::size_t signature_bytes;
    bool oversize;
  };
  for (const Case row : {Case{1'048'576, 100, false}, Case{1'048'577, 100, true},
                         Case{100, 4'096, false}, Case{100, 4'097, true}}) {
    SCOPED_TRACE(std::to_string(row.manifest_bytes) + "/" + std::to_string(row.signature_bytes));
    // Blanks are neither a manifest nor a signature, so a row within the limits fails too, but
    // with another code than the one for size.
    const std::string manifest_bytes(row.manifest_bytes, ' ');
    const std::string signature_bytes(row.signature_bytes, ' ');
    if (!row.oversize) {
      auto result = manager_->authorize_metadata(ref(), manifest_bytes, signature_bytes);
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().code, "module_manifest_invalid");
      continue;
    }
    auto held = std::make_optional(manager_->trusted());
    // Runs on its own thread because this one holds the guard. The async policy matters: a
    // deferred call would never become ready in wait_for.
    auto refused = std::async(std::launch::async, [&] {
      return manager_->authorize_metadata(ref(), manifest_bytes, signature_bytes);
    });
    // The outcome is noted first and the guard dropped before anything is asserted, so a call
    // stuck on the lock can still finish and get() returns.
    const bool answered = refused.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    held.reset();
    EXPECT_TRUE(answered);
    expect_error(refused.get(), "module_manifest_invalid", "Метаданные модуля слишком велики");
  }
}

TEST_F(ManagerTest, RevokedArtifactsAreRefused) {
  const std::string revoked(64, 'd');
  auto store = trust::testing::new_store();
  // Revision 1 with the release key trusted, no key revoked and one package digest revoked.
  ASSERT_TRUE(trust::testing::apply(
      store, trust::testing::document(1,
                                      {{"release", vorlane_modules_testing::release_entry(
                                                       vorlane_modules_testing::release_key())}},
                                      {}, {revoked})));
  auto manager = try_open(std::move(store));
  ASSERT_TRUE(manager) << manager.error();
  expect_error((*manager)->check_release_artifact(revoked), "module_artifact_revoked",
               "Этот пакет модуля отозван");
  EXPECT_TRUE((*manager)->check_release_artifact(std::string(64, 'e')));
  const auto manifest = vorlane_model::json::to_compact(entry_of("m.reader", "1.0.0").manifest);
  const auto signature =
      vorlane_modules_testing::release_key().signature_file("release", trust::kModuleTag, manifest);
  // Hash 'd' yields the digest revoked above. The metadata is signed correctly, so the refusal
  // comes from the revocation alone.
  expect_error((*manager)->authorize_metadata(entry_of("m.reader", "1.0.0", {}, 'd').module_ref,
                                              manifest, signature),
               "module_artifact_revoked", "Этот пакет модуля отозван");
}

TEST_F(ManagerTest, VerifyCoreRelease) {
  auto manager = open();
  const std::string descriptor = R"({"version":"2.0.0"})";
  const auto signature =
      vorlane_modules_testing::release_key().signature_file("release", trust::kCoreTag, descriptor);
  EXPECT_TRUE(manager->verify_core_release(descriptor, signature));
  // Signed for a module, not for a Core release.
  expect_error(manager->verify_core_release(descriptor,
                                            vorlane_modules_testing::release_key().signature_file(
                                                "release", trust::kModuleTag, descriptor)),
               "module_signature_invalid");
  // Signed properly under the Core tag, so what is refused is the repeated key, not the signature.
  const std::string repeated = R"({"a":1,"a":2})";
  expect_error(
      manager->verify_core_release(repeated, vorlane_modules_testing::release_key().signature_file(
                                                 "release", trust::kCoreTag, repeated)),
      "module_json_invalid");
  // The signature belongs to another text, yet the size error is reported: length is checked
  // before the signature.
  expect_error(manager->verify_core_release(std::string(1'048'577, ' '), signature),
               "core_descriptor_invalid", "Descriptor Core слишком велик");
}

}  // namespace
}  // namespace vorlane_modules::installer::testing
