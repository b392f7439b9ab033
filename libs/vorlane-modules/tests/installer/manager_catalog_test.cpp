/*
 * Tests how a signed catalog reaches the registry and what keeps it out. Most tests put a catalog
 * and its signature on a loopback HTTPS server, let refresh() fetch the pair, and read back with
 * stored() what the registry holds. The stored pair is the state that matters: its revision and
 * bytes decide whether the next catalog is accepted. The lock tests skip the network and give
 * bytes straight to accept_catalog, to show that storing waits for the operation lock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "../catalog/catalog_fixture.hpp"
#include "manager_fixture.hpp"
#include "vorlane_http_testing/test_server.hpp"

namespace vorlane_modules::installer::testing {
namespace {

using vorlane_http::testing::ScriptedAnswer;
using vorlane_http::testing::TestServer;
using vorlane_model::import::CancelToken;
using namespace std::chrono_literals;
namespace catalog_testing = catalog::testing;

// One authority for the whole run: making it is the slow part.
const vorlane_http::testing::TestCertificates& certificates() {
  // A local static is built once, on first use. The server and the client options both read it, so
  // the client trusts the authority that signed the server's certificate.
  static const auto made = vorlane_http::testing::make_test_certificates();
  if (!made) std::abort();
  return *made;
}

// The entry's version is a way to get other bytes at the same revision: catalog_of(5) and
// catalog_of(5, "1.5.0") conflict.
std::string catalog_of(std::uint64_t revision, const std::string& version = "1.4.0") {
  return catalog_testing::catalog_text(revision, {catalog_testing::EntryText::of(version)});
}

ScriptedAnswer body(std::string text) {
  ScriptedAnswer answer;
  answer.body = std::move(text);
  return answer;
}

// A module root that trusts the test release key for catalogs, and a
// loopback HTTPS host serving "/catalog.json" and "/catalog.json.sig".
class CatalogRefreshTest : public ManagerTest {
 protected:
  void SetUp() override {
    auto manager = try_open(catalog_testing::catalog_store());
    ASSERT_TRUE(manager) << manager.error();
    manager_ = *manager;
    auto started = TestServer::start_tls(certificates());
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
  }

  // An empty signature means "sign this catalog properly", so a case that wants a bad signature
  // has to pass some text.
  void serve(const std::string& catalog, std::string signature = {}) {
    if (signature.empty()) signature = catalog_testing::signature_of(catalog);
    server_->answer("/catalog.json", body(catalog));
    server_->answer("/catalog.json.sig", body(std::move(signature)));
  }
  auto refresh() {
    vorlane_http::ClientOptions options;
    options.test_ca_pem = certificates().ca_pem;
    return manager_->fetch_catalog(server_->url("/catalog.json"), server_->url("/catalog.json.sig"),
                                   CancelToken{}, options);
  }
  // An empty result means nothing is stored. A failed registry read is empty as well, but it also
  // marks the test as failed, so the two are not confused.
  std::optional<registry::StoredCatalog> stored() {
    auto bytes = manager_->db()->catalog_bytes();
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : std::nullopt;
  }
  // Request paths in the order the server lists them, to show which downloads were tried.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& request : server_->received()) out.push_back(request.path);
    return out;
  }

  Manager manager_;
  std::unique_ptr<TestServer> server_;
};

TEST_F(CatalogRefreshTest, AcceptsAndStoresThePairAndTheSameBytesAgain) {
  const auto text = catalog_of(3);
  serve(text);
  auto accepted = refresh();
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->snapshot.revision, 3u);
  EXPECT_EQ(stored(), (registry::StoredCatalog{text, catalog_testing::signature_of(text)}));
  // Revision 3 again with identical bytes counts as neither stale nor a conflict, so repeating a
  // refresh is harmless.
  auto again = refresh();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->snapshot.revision, 3u);
  auto listed = manager_->catalog();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->entries.size(), 1u);
}

// Each refusal leaves the stored pair as it was.
TEST_F(CatalogRefreshTest, RefusalsKeepTheStoredCatalog) {
  const auto text = catalog_of(5);
  serve(text);
  ASSERT_TRUE(refresh());
  const auto before = stored();
  // An empty signature has serve() sign the catalog; an empty code means only the refusal is
  // checked, not its reason.
  struct Case {
    std::string name;
    std::string catalog;
    std::string signature;
    std::string code;
  };
  // Measured against stored revision 5: 4 is lower, 5 with other bytes conflicts, and 6 would be
  // new enough but carries the signature of 7. The oversize catalog gets "x" because an empty
  // signature would be replaced by a real one.
  const std::vector<Case> cases{
      {"a lower revision", catalog_of(4), {}, "module_catalog_stale"},
      {"the same revision, other bytes", catalog_of(5, "1.5.0"), {}, "module_catalog_conflict"},
      {"a signature of other bytes", catalog_of(6), catalog_testing::signature_of(catalog_of(7)),
       ""},
      {"a catalog past 8 MiB", std::string(catalog::kMaxCatalogBytes + 1, ' '), "x",
       "module_catalog_oversize"},
      {"a signature past 4096 bytes", catalog_of(6),
       std::string(catalog::kMaxCatalogSignatureBytes + 1, 'x'), "module_catalog_oversize"},
  };
  for (const auto& c : cases) {
    serve(c.catalog, c.signature);
    auto refused = refresh();
    ASSERT_FALSE(refused) << c.name;
    if (!c.code.empty()) {
      EXPECT_EQ(refused.error().code, c.code) << c.name;
    }
    EXPECT_EQ(stored(), before) << c.name;
  }
}

TEST_F(CatalogRefreshTest, ARedirectIsNotFollowedAndAFailedCatalogAsksNoSignature) {
  serve(catalog_of(2));
  // The target is a valid signed catalog, so following the redirect would succeed and the test
  // would notice.
  server_->answer("/moved.json", ScriptedAnswer::redirect(302, server_->url("/catalog.json")));
  vorlane_http::ClientOptions options;
  options.test_ca_pem = certificates().ca_pem;
  auto refused = manager_->fetch_catalog(server_->url("/moved.json"),
                                         server_->url("/catalog.json.sig"), CancelToken{}, options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "module_catalog_download_failed");
  // One request in total: neither the redirect's target nor the signature was asked for.
  EXPECT_EQ(paths(), std::vector<std::string>{"/moved.json"});
  EXPECT_EQ(stored(), std::nullopt);
}

// A stored catalog that no longer reads would otherwise block every later
// refresh: the new one is judged as a first refresh and replaces it.
TEST_F(CatalogRefreshTest, AnUnreadableStoredCatalogIsReplaced) {
  // Written straight to the registry, past the checks of accept_catalog, which would refuse such
  // bytes.
  ASSERT_TRUE(manager_->db()->save_catalog("{not a catalog", "x"));
  const auto text = catalog_of(1);
  serve(text);
  auto accepted = refresh();
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(stored()->bytes, text);
}

TEST_F(CatalogRefreshTest, AcceptWaitsForTheOperationLock) {
  const auto text = catalog_of(2);
  auto held = manager_->operation_lock().acquire(CancelToken{});
  ASSERT_TRUE(held);
  std::optional<vorlane_model::error::Result<catalog::VerifiedModuleCatalog>> result;
  // The thread writes result and the test reads it only after join(), so the two never touch it at
  // once.
  std::thread refresh_thread(
      [&] { result = manager_->accept_catalog(text, catalog_testing::signature_of(text)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // EXPECT rather than ASSERT: returning here would destroy a thread not yet joined, which ends
  // the process.
  EXPECT_EQ(stored(), std::nullopt);
  held->release();
  refresh_thread.join();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(stored()->bytes, text);
}

// A prepared Core update keeps the lock until it is installed or dropped;
// a refresh that nothing cancels answers busy after its wait, stores
// nothing and leaves no place in the lock's queue.
TEST_F(CatalogRefreshTest, AcceptGivesUpOnALockThatStaysHeld) {
  const auto text = catalog_of(2);
  auto paused = manager_->try_pause_updates();
  ASSERT_TRUE(paused) << paused.error();
  // The 100 ms bound the wait for the lock; the 10 s below only leave room for a slow machine.
  auto refresh = std::async(std::launch::async, [&] {
    return manager_->accept_catalog(text, catalog_testing::signature_of(text), 100ms);
  });
  const bool answered = refresh.wait_for(10s) == std::future_status::ready;
  // A wait without end would otherwise hold the test at the future's end.
  if (!answered) paused->release();
  ASSERT_TRUE(answered);
  expect_error(refresh.get(), "module_operation_active", "Дождитесь завершения операции модулей");
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(manager_->operation_lock().waiting(), 0u);
  paused->release();
  // The same call with the same bytes passes once the lock is free, so giving up left nothing that
  // blocks a later try.
  auto accepted = manager_->accept_catalog(text, catalog_testing::signature_of(text), 100ms);
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(stored()->bytes, text);
}

}  // namespace
}  // namespace vorlane_modules::installer::testing
