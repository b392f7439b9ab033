/*
 * Tests how a store rebuilds its trust from a list of stored signed documents. Each test starts
 * from a store at revision 1, hands replay a list and examines the separate store or the error
 * that comes back. Snapshots from state_of show that the starting store keeps its state on success
 * and on refusal. Documents are signed with the test root key unless a row names another.
 */
#include <gtest/gtest.h>

#include <vector>

#include "trust_fixture.hpp"
#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_modules::trust {
namespace {

using namespace testing;
using vorlane_modules_testing::release_entry;
using vorlane_modules_testing::release_key;
using vorlane_modules_testing::second_release_key;
using vorlane_modules_testing::sign_document;
using vorlane_modules_testing::TrustStoreAccess;
using vorlane_testing::expect_refusal;

// A store as start-up leaves it after the built-in document (revision 1).
TrustStore built_in_store() {
  auto store = new_store();
  // A fatal gtest assertion needs a function returning void, so a failed setup aborts instead.
  if (!apply(store, document(1))) std::abort();
  return store;
}

// Reads the revisions from the stored bytes, in stored order. A document that does not parse
// yields 0 and so shows up in the comparison instead of dropping out of it.
std::vector<std::uint64_t> revisions_of(const TrustStore& store) {
  std::vector<std::uint64_t> revisions;
  for (const auto& stored : store.documents()) {
    auto parsed = vorlane_model::json::from_text<TrustDocument>(stored.bytes);
    revisions.push_back(parsed ? parsed->revision : 0);
  }
  return revisions;
}

TEST(ReplayTest, AppliesStoredDocumentsInRevisionOrderAndTheNewestKeysWin) {
  auto store = built_in_store();
  const auto before = state_of(store);
  auto third = document(3, {{"second", release_entry(second_release_key())}}, {"old"});
  auto second =
      document(2, {{"release", release_entry(release_key())}}, {}, {"a" + std::string(63, '0')});
  // Revision 3 stands before 2 on purpose: the result must not depend on the order of the list.
  const std::vector<SignedTrustDocument> stored = {sign_document(third), sign_document(second)};
  auto replayed = store.replay(stored);
  ASSERT_TRUE(replayed) << replayed.error().text();
  EXPECT_EQ(revisions_of(*replayed), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(replayed->revision(), 3u);
  EXPECT_EQ(replayed->keys(), third.keys);
  EXPECT_EQ(replayed->revoked_keys(), std::set<std::string>{"old"});
  // Revision 3 revokes no artifact, yet the revocation from revision 2 still holds. Keys are
  // replaced by the newest document, while revocations add up.
  EXPECT_EQ(replayed->revoked_artifacts(), second.revoked_artifacts);
  EXPECT_TRUE(state_of(store) == before);
}

// Four inputs, two of them the built-in document the store already holds, come out as revisions 1
// and 2. A repeated revision is refused only when its content differs, as the refusal table shows.
TEST(ReplayTest, EqualCopiesOfARevisionCountOnce) {
  auto store = built_in_store();
  const auto built_in = store.documents().front();
  const auto second = sign_document(document(2));
  const std::vector<SignedTrustDocument> stored = {built_in, second, second, built_in};
  auto replayed = store.replay(stored);
  ASSERT_TRUE(replayed) << replayed.error().text();
  EXPECT_EQ(revisions_of(*replayed), (std::vector<std::uint64_t>{1, 2}));
  // Replaying the replayed store's own documents again changes nothing.
  auto again = replayed->replay(replayed->documents());
  ASSERT_TRUE(again);
  EXPECT_TRUE(state_of(*again) == state_of(*replayed));
}

// The setting is changed on the store and not through a document, so replay has to take it over
// from the starting store. An empty list leaves nothing else that could set it.
TEST(ReplayTest, CarriesTheValidationSetting) {
  auto store = built_in_store();
  EXPECT_FALSE(store.replay({})->allow_validation_keys());
  TrustStoreAccess::allow_validation_keys(store);
  EXPECT_TRUE(store.replay({})->allow_validation_keys());
}

// A bad stored document with the error code and message that replay must return for it.
struct ReplayCase {
  std::string_view name;
  SignedTrustDocument stored;
  std::string_view code;
  std::string_view message;
};

TEST(ReplayTest, RefusalTable) {
  auto good = sign_document(document(2));
  auto short_signature = good;
  short_signature.signature.pop_back();
  auto forged = good;
  // Still 64 bytes long, so it gets past the length check and fails at verification, with a
  // different message from the 63-byte row.
  forged.signature[0] ^= 1;
  // The last three rows carry good root signatures and so reach the later checks: parsing, then a
  // second revision 1 with other content, then revision 0, which is below the built-in one.
  const ReplayCase cases[] = {
      {"63-byte signature", short_signature, "trust_signature_invalid",
       "Повреждена подпись доверия"},
      {"signature that does not verify", forged, "trust_signature_invalid",
       "Подпись сохранённого доверия не подтверждена"},
      {"signed by a release key", sign_document(document(2), release_key()),
       "trust_signature_invalid", "Подпись сохранённого доверия не подтверждена"},
      {"not JSON", sign_document("{"), "module_json_invalid",
       "Некорректный JSON или повторяющийся ключ"},
      {"another document of the built-in revision", sign_document(document(1, {})),
       "trust_revision_conflict", "Одна ревизия доверия имеет разное содержимое"},
      {"revision 0", sign_document(document(0)), "trust_revision_stale",
       "Документ доверия устарел"},
  };
  for (const auto& row : cases) {
    auto store = built_in_store();
    const auto before = state_of(store);
    // The valid revision 2 comes first, so one bad document must refuse the whole list and leave
    // no partial result in the starting store.
    const std::vector<SignedTrustDocument> stored = {good, row.stored};
    expect_refusal(store.replay(stored), row.code, row.message, row.name);
    EXPECT_TRUE(state_of(store) == before) << row.name;
  }
}

}  // namespace
}  // namespace vorlane_modules::trust
