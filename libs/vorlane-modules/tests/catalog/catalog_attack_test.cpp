/*
 * Checks how catalog verification answers replayed, altered and wrongly signed catalogs, first
 * with texts built in memory and then with bytes read back from the registry. Each test signs a
 * catalog text, gives it to the verifier with a trust store and a description of the previous
 * catalog, and hands the result to expect_refusal, where an empty code stands for acceptance. The
 * baseline is the revision 5 text, turned into a previous catalog by verifying it first. Tests
 * that pass {} instead look at the signature and the parsing alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../registry/registry_fixture.hpp"
#include "catalog_fixture.hpp"
#include "vorlane_modules/catalog/verified_module_catalog.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_modules::catalog {
namespace {

using namespace testing;
using vorlane_modules_testing::release_key;
using vorlane_modules_testing::second_release_key;
using vorlane_testing::expect_refusal;

// Revision 5 is the pivot of the cases below: 4 is a rollback, 5 with other bytes a conflict, 6 an
// update.
const std::string kStored = catalog_text(5, {EntryText::of("1.4.0")});

// The stored catalog as the next refresh describes it.
PreviousCatalog stored_previous() {
  // Goes through the real verifier instead of filling the struct by hand, so revision and digest
  // agree with the signed bytes. The last argument is empty because nothing precedes this catalog.
  auto verified = verify_catalog_with_policy(kStored, signature_of(kStored), catalog_store(), {});
  // A gtest ASSERT cannot leave a function that returns a value, so a broken fixture ends the run
  // here.
  if (!verified) std::abort();
  return verified->as_previous();
}

// The catalog and the signature are built at run time and owned; the views need text that outlives
// the row, such as literals.
struct AttackCase {
  std::string_view name;
  std::string catalog;
  std::string signature;
  std::string_view code;  // empty: accepted
  std::string_view message;
};

AttackCase signed_case(std::string_view name, std::string catalog, std::string_view code,
                       std::string_view message) {
  // Signed in a statement of its own, because the next line moves the catalog away and a later
  // signature would cover a moved-from string.
  auto signature = signature_of(catalog);
  return {name, std::move(catalog), std::move(signature), code, message};
}

TEST(CatalogAttacks, RefusedAgainstTheStoredCatalog) {
  const auto newer = catalog_text(6, {EntryText::of("1.5.0")});
  const auto changed = catalog_text(5, {EntryText::of("1.4.1")});
  auto two_hashes = EntryText::of("1.4.0");
  // Id, version and target equal those of the first entry and only the hash differs. The catalog
  // with both has revision 6, so staleness cannot be the cause of its refusal.
  two_hashes.archive_sha256 = std::string(64, 'b');
  const std::vector<AttackCase> cases = {
      signed_case("rollback to a lower revision", catalog_text(4, {EntryText::of("1.3.0")}),
                  "module_catalog_stale", "Каталог модулей устарел"),
      // Freeze: the same bytes again are accepted, so a server that keeps
      // answering the old catalog holds updates back without an error.
      signed_case("freeze: the same bytes again", kStored, "", ""),
      signed_case("same revision, other bytes", changed, "module_catalog_conflict",
                  "Одна ревизия каталога имеет разное содержимое"),
      signed_case("a newer revision", newer, "", ""),
      signed_case("mix and match: one release with two hashes",
                  catalog_text(6, {EntryText::of("1.4.0"), two_hashes}), "module_version_conflict",
                  "Релиз повторяется в каталоге"),
      {"mix and match: the stored signature on newer bytes", newer, signature_of(kStored),
       "module_signature_invalid", "Подпись модуля не подтверждена"},
      {"signed by a revoked key", newer, signature_of(newer, "revoked"), "module_key_revoked",
       "Ключ подписи отозван"},
      {"signed by a validation key", newer,
       second_release_key().signature_file("validation", trust::kCatalogTag, newer),
       "validation_key_forbidden", "Проверочный ключ не разрешён в обычной сборке"},
      {"signed by an unknown key", newer, signature_of(newer, "stranger"), "module_key_unknown",
       "Ключ подписи неизвестен"},
  };
  // All rows meet the same revision 5 description: accepting revision 6 in one row does not make
  // the next one stale.
  const auto previous = stored_previous();
  const auto store = catalog_store();
  for (const auto& row : cases) {
    expect_refusal(verify_catalog_with_policy(row.catalog, row.signature, store, previous),
                   row.code, row.message, row.name);
  }
}

TEST(CatalogAttacks, SignatureUnderAnotherTagIsRefused) {
  const auto catalog = catalog_text(1, {EntryText::of("1.4.0")});
  // Key, key id and bytes stay those of a valid signature, so the tag alone can make it fail.
  for (const auto tag : {trust::kTrustTag, trust::kModuleTag, trust::kCoreTag}) {
    const auto signature = release_key().signature_file("release", tag, catalog);
    expect_refusal(verify_catalog_with_policy(catalog, signature, catalog_store(), {}),
                   "module_signature_invalid", "Подпись модуля не подтверждена", tag);
  }
}

TEST(CatalogAttacks, NothingIsParsedBeforeTheSignatureHolds) {
  const std::string not_json = "{\"revision\":";
  // The signature is genuine but covers other bytes, so the broken JSON has to be refused for its
  // signature. The second call signs the broken text itself and thereby reaches the parser.
  expect_refusal(verify_catalog_with_policy(not_json, signature_of("{}"), catalog_store(), {}),
                 "module_signature_invalid", "Подпись модуля не подтверждена", "unsigned bytes");
  expect_refusal(verify_catalog_with_policy(not_json, signature_of(not_json), catalog_store(), {}),
                 "module_json_invalid", "Некорректный JSON или повторяющийся ключ", "signed");
}

class StoredCatalogTest : public registry::testing::RegistryTest {};

// A refresh keeps the accepted bytes in the registry and describes them as
// its previous catalog from what it reads back.
TEST_F(StoredCatalogTest, RollbackBehindTheStoredCatalogIsRefused) {
  ASSERT_TRUE(registry().save_catalog(kStored, signature_of(kStored)));
  auto stored = registry().catalog_bytes();
  // The outer result says whether the read worked, the inner one whether a catalog is stored.
  ASSERT_TRUE(stored && *stored);
  const auto store = catalog_store();
  auto accepted = verify_catalog_with_policy((*stored)->bytes, (*stored)->signature, store, {});
  ASSERT_TRUE(accepted) << accepted.error();
  const auto previous = accepted->as_previous();
  EXPECT_EQ(previous.revision, 5u);

  // Correctly signed, so the revision, 4 against the stored 5, is what gets it refused.
  const auto older = catalog_text(4);
  expect_refusal(verify_catalog_with_policy(older, signature_of(older), store, previous),
                 "module_catalog_stale", "Каталог модулей устарел", "older");
  expect_refusal(verify_catalog_with_policy(kStored, signature_of(kStored), store, previous), "",
                 "", "the stored bytes again");
}

}  // namespace
}  // namespace vorlane_modules::catalog
