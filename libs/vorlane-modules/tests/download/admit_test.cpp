// Admission of a cached package into the registry: only the very build and
// manifest the catalog announced, signed by a key still trusted, becomes a
// cached version; anything else stays a file without a record.
#include "vorlane_modules/download/admit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "../install/module_packages.hpp"
#include "../registry/registry_fixture.hpp"
#include "download_fixture.hpp"

namespace vorlane_modules::download::testing {
namespace {

using install::testing::write_module;
using install::testing::WrittenPackage;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::UpdatePlan;

// Ties the fixture together: SetUp starts this operation, admission() names it, and
// row_completed() reads its counter.
constexpr const char* kOperation = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Gives each test a started operation, an empty cache folder and a trust store. Consecutive
// fetches within a test share the byte counter, as the packages of one plan would.
class AdmitTest : public registry::testing::RegistryTest {
 protected:
  void SetUp() override {
    // rename in cached() does not create missing folders, so the cache folder has to exist first.
    std::filesystem::create_directories(downloads());
    UpdatePlan plan;
    // The progress row is held to this total; the test of a refused count starts its counter
    // exactly here.
    plan.download_bytes = 1'000'000;
    ASSERT_TRUE(registry().start_operation(kOperation, plan));
  }

  [[nodiscard]] std::filesystem::path downloads() const { return folder_ / "downloads"; }

  // A package of `module` lying in the cache under its hash.
  WrittenPackage cached(const install::testing::ModuleSpec& module) {
    WrittenPackage written = write_module(folder_.path(), module);
    // The archive hash plus ".vlmod" is the name under which the fetch finds a cached file, so two
    // builds of one version lie side by side.
    const auto cache = downloads() / (written.entry.module_ref.archive_sha256 + ".vlmod");
    std::filesystem::rename(written.path, cache);
    // The path must follow the moved file, because tests check later that it still exists.
    written.path = cache;
    return written;
  }

  // Built anew for each fetch, so a change to trust_ between two fetches takes effect in the
  // second. The callback captures this and must not outlive the fixture.
  Admission admission() {
    return {kOperation, trust_, capabilities_, [this](const RegistryStatement& statement) {
              // Held until the statement returns, so registry statements run one at a time.
              // std::mutex is not recursive: a statement that ran another one through this
              // callback would lock up.
              std::lock_guard lock(mutex_);
              return statement(registry());
            }};
  }

  // Passes completed_ itself, so each successful call adds to the total left by the one before.
  vorlane_model::error::Result<void> fetch(const WrittenPackage& written) {
    return fetch_and_admit(written.entry, DownloadContext{downloads(), {}, certificates().ca_pem},
                           admission(), cancel_, completed_);
  }

  std::uint64_t row_completed() {
    auto snapshot = registry().operation(kOperation);
    // EXPECT and not ASSERT, because the function returns a value. A failed read is recorded and
    // then reported as 0.
    EXPECT_TRUE(snapshot);
    return snapshot ? snapshot->completed_bytes : 0;
  }

  trust::TrustStore trust_ = package::testing::trusted_store();
  vorlane_module_contracts::compatibility::CoreCapabilities capabilities_ =
      package::testing::capabilities();
  vorlane_model::import::CancelToken cancel_;
  std::uint64_t completed_ = 0;
  std::mutex mutex_;
};

TEST_F(AdmitTest, RecordsAReusedPackageAsCachedAndCountsItsBytes) {
  const auto first = cached({"ru.brindlow.alpha", "1.0.0"});
  const auto second = cached({"ru.brindlow.beta", "2.0.0"});
  // No server runs in this test, so success means that the packages were taken from the cache.
  ASSERT_TRUE(fetch(first));
  ASSERT_TRUE(fetch(second));
  EXPECT_EQ(completed_, first.entry.archive_bytes + second.entry.archive_bytes);
  // The counter in memory and the one in the operation row must agree after each admission.
  EXPECT_EQ(row_completed(), completed_);
  auto info = registry().version_info(first.entry.module_ref);
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->status, "cached");
  EXPECT_EQ((*info)->signer, "release");
  auto stored = registry().entry(second.entry.module_ref);
  ASSERT_TRUE(stored && *stored);
  // Compares the whole entry, so a field lost on the way through the registry would be noticed.
  EXPECT_EQ(**stored, second.entry);
}

// A fetched package counts on top of the packages admitted before it.
TEST_F(AdmitTest, WritesTheProgressOfATransferAfterTheAdmittedBytes) {
  const auto first = cached({"ru.brindlow.alpha", "1.0.0"});
  ASSERT_TRUE(fetch(first));
  // Stays outside downloads(), unlike a package from cached(), so its bytes have to come from the
  // server.
  WrittenPackage fetched = write_module(folder_.path(), {"ru.brindlow.beta", "2.0.0"});
  auto server = start_server();
  server->answer("/beta",
                 http_testing::ScriptedAnswer{.body = install::testing::file_bytes(fetched.path)});
  // The address belongs to the catalog entry and not to the packaged manifest, so setting it now
  // does not make the two disagree.
  fetched.entry.url = server->url("/beta");
  ASSERT_TRUE(fetch(fetched));
  EXPECT_EQ(completed_, first.entry.archive_bytes + fetched.entry.archive_bytes);
  EXPECT_EQ(row_completed(), completed_);
  auto status = registry().status(fetched.entry.module_ref);
  ASSERT_TRUE(status && *status);
  EXPECT_EQ(**status, "cached");
}

TEST_F(AdmitTest, LeavesAnInstalledVersionInstalled) {
  const auto written = cached({"ru.brindlow.alpha", "1.0.0"});
  // Recorded first and then promoted, so that the fetch meets a version already marked as
  // installed.
  ASSERT_TRUE(registry().save_cached(written.entry, "release"));
  ASSERT_TRUE(registry().set_status(written.entry.module_ref, "installed"));
  ASSERT_TRUE(fetch(written));
  auto status = registry().status(written.entry.module_ref);
  ASSERT_TRUE(status && *status);
  // Admission succeeds here but must not write "cached" over the later state.
  EXPECT_EQ(**status, "installed");
}

// The catalog entry and the package disagree although the file has the
// announced size and hash: the package stays cached without a record.
TEST_F(AdmitTest, RefusesAPackageThatIsNotTheAnnouncedBuild) {
  struct Row {
    const char* name;
    std::function<void(CatalogEntry&)> change;
  };
  const Row rows[] = {
      {"another provided capability", [](CatalogEntry& e) { e.manifest.provides = {"extra"}; }},
      {"another description", [](CatalogEntry& e) { e.manifest.description = "other"; }},
      {"another version in both",
       [](CatalogEntry& e) {
         // Reference and manifest move to 1.0.1 together, so the entry agrees with itself and
         // conflicts only with the 1.0.0 inside the package.
         e.manifest.version = *vorlane_module_contracts::semver::Version::parse("1.0.1");
         e.module_ref.version = e.manifest.version;
       }},
      {"another target in the reference", [](CatalogEntry& e) { e.module_ref.target = "other"; }},
  };
  const auto written = cached({"ru.brindlow.alpha", "1.0.0"});
  for (const Row& row : rows) {
    // A new copy for each row keeps the changes from adding up.
    WrittenPackage changed = written;
    row.change(changed.entry);
    registry::testing::expect_error(fetch(changed), "module_catalog_entry_invalid",
                                    "Скачанный manifest не соответствует плану");
    auto all = registry().all_entries();
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty()) << row.name;
    // The refusal must not delete the file, and the following rows need it again.
    EXPECT_TRUE(std::filesystem::exists(written.path)) << row.name;
  }
}

// Revocation reaches a package already in the cache: it is verified again
// under the installation's trust copy at every admission.
TEST_F(AdmitTest, RefusesARevokedArtefactOrKeyOfACachedPackage) {
  using vorlane_modules_testing::release_entry;
  const auto written = cached({"ru.brindlow.alpha", "1.0.0"});
  const auto keys = std::map<std::string, trust::ReleaseKey>{
      {"release", release_entry(vorlane_modules_testing::release_key())}};
  // Keeps the release key listed and revokes only the archive hash, so the refusal is due to the
  // package and not its key.
  ASSERT_TRUE(trust::testing::apply(
      trust_, trust::testing::document(2, keys, {}, {written.entry.module_ref.archive_sha256})));
  registry::testing::expect_error(fetch(written), "module_artifact_revoked",
                                  "Этот пакет модуля отозван");

  // A new store drops the revoked hash from above, so that the next refusal can only come from the
  // revoked key.
  trust_ = package::testing::trusted_store();
  ASSERT_TRUE(trust::testing::apply(
      trust_, trust::testing::document(
                  2, {{"second", release_entry(vorlane_modules_testing::second_release_key())}},
                  {"release"})));
  registry::testing::expect_error(fetch(written), "module_key_revoked", "Ключ подписи отозван");
  auto all = registry().all_entries();
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
}

TEST_F(AdmitTest, RefusesACounterThatWouldOverflow) {
  const auto written = cached({"ru.brindlow.alpha", "1.0.0"});
  // The smallest start that overflows. For an archive of 100 bytes it is UINT64_MAX - 99, and
  // adding 100 would wrap round to 0; one less would end exactly at UINT64_MAX.
  completed_ = UINT64_MAX - written.entry.archive_bytes + 1;
  registry::testing::expect_error(fetch(written), "module_oversize", "Переполнен счётчик загрузки");
}

TEST_F(AdmitTest, FailsWhenTheProgressRowRefusesTheCount) {
  const auto written = cached({"ru.brindlow.alpha", "1.0.0"});
  // Already equal to the planned download_bytes, so any further package takes the count past the
  // plan.
  completed_ = 1'000'000;
  registry::testing::expect_error(fetch(written), "module_progress_invalid",
                                  "Некорректный счётчик загрузки");
  // A refused count must not leave a version record behind, although the package itself is valid.
  auto all = registry().all_entries();
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
}

TEST_F(AdmitTest, RefusesAnotherBuildOfTheSameVersion) {
  const auto first = cached({"ru.brindlow.alpha", "1.0.0"});
  // Same id and version with a different last field, which gives an archive with another hash and
  // so a second file in the cache.
  const auto second = cached({"ru.brindlow.alpha", "1.0.0", {}, {}, "b"});
  ASSERT_TRUE(fetch(first));
  auto refused = fetch(second);
  ASSERT_FALSE(refused);
  // The first build keeps the version: a release that is already recorded cannot be replaced by
  // one with another hash.
  EXPECT_EQ(refused.error().code, "module_version_conflict");
}

}  // namespace
}  // namespace vorlane_modules::download::testing
