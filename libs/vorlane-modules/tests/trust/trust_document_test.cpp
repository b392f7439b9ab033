/*
 * Checks which signed trust documents a store accepts and what they change in it. Most inputs are
 * hand-written JSON, because the repeated keys, odd number forms and malformed hashes under test
 * could not come from serialising a TrustDocument. A table applies each input to a new store: a
 * refusal must give the expected code and message and leave the state as it was, and an acceptance
 * must keep the exact signed input. The remaining tests cover construction, rising revisions,
 * lasting revocations and independent clones.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_bytes.hpp"
#include "trust_fixture.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_modules::trust {
namespace {

using namespace testing;
using vorlane_model::encoding::base64_encode;
using vorlane_modules_testing::document_text;
using vorlane_modules_testing::release_key;
using vorlane_modules_testing::root_key;
using vorlane_modules_testing::sign_document;
using vorlane_testing::expect_refusal;

// Both messages come with the code module_json_invalid, so the message alone separates text the
// parser rejects from valid JSON of the wrong shape.
constexpr std::string_view kSyntax = "Некорректный JSON или повторяющийся ключ";
constexpr std::string_view kContract = "JSON не соответствует контракту";

std::string release_b64() {
  return release_key().public_key_base64();
}

// A one-key document written by hand, with `key` as the key's Base64 text.
std::string text_with_key(const std::string& key) {
  // The key is pasted in without escaping, so it must not contain a quote or a backslash. Base64
  // text has neither.
  return R"({"revision":1,"keys":{"release":{"public_key":")" + key +
         R"(","validation":false}},"revoked_keys":[]})";
}

std::string text_with_artifact(const std::string& artifact) {
  // The key map is empty, so the artifact hash is the only entry that can be judged.
  return R"({"revision":1,"keys":{},"revoked_keys":[],"revoked_artifacts":[")" + artifact +
         R"("]})";
}

// A document whose unknown member nests arrays so that the deepest one is
// `depth` containers down, the document's own object included.
std::string nested_to(std::size_t depth) {
  // The object counts as the first level, so 127 gives 126 nested arrays. The depth must be at
  // least 2: a depth of 1 leaves "deep" without a value.
  return R"({"revision":1,"keys":{},"revoked_keys":[],"deep":)" + std::string(depth - 1, '[') +
         std::string(depth - 1, ']') + "}";
}

// Trailing spaces are JSON whitespace, so padding changes the size but not the meaning. A size
// below the text's length would cut it short. Padding must come before signing, since the
// signature covers the spaces.
std::string padded_to(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

// The views in a row refer to string literals or constants, so rows can be returned by value; the
// input owns its bytes.
struct ApplyCase {
  std::string_view name;
  SignedTrustDocument input;
  std::string_view code;  // empty: applied
  std::string_view message;
};

// Pairs a text with a signature that need not belong to it, which sign_document() cannot do.
SignedTrustDocument signed_with(std::string text, std::vector<std::uint8_t> signature) {
  return {std::move(text), std::move(signature)};
}

// Some rows break two rules at once to fix the order of checks. An oversize document without a
// signature reports its size, a bad artifact hash is reported before revision 0, and revision 0
// before a malformed key.
std::vector<ApplyCase> apply_cases() {
  const std::string good = text_with_key(release_b64());
  // Cut to 63 bytes here and extended to 65 below. Both are refused as malformed, with a different
  // message from a 64-byte signature that does not verify.
  auto short_signature = sign_document(good).signature;
  short_signature.pop_back();
  auto long_signature = sign_document(good).signature;
  long_signature.push_back(0);
  // The Ed25519 neutral element: it decodes to the right length, so only the check of the point
  // itself can refuse it.
  const std::string small_order =
      base64_encode(std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The accepted form of a hash: 64 lower-case hexadecimal digits. Rows vary its length by one
  // either way, and its case.
  const std::string lower(64, 'a');
  // Key refusals share one code but have three messages: text that is not strict Base64, a wrong
  // decoded length such as 31 bytes, and a small-order point. Revisions 3.0 and 3e0 fail the
  // contract although they equal 3, because the number must be written as an integer. In the last
  // row the sound key "a" sorts before the bad "b", so it would show up in the state if keys were
  // stored one by one as they were checked.
  return {
      {"good document", sign_document(good), "", ""},
      {"without revoked_artifacts, with an unknown member",
       sign_document(R"({"revision":4,"keys":{},"revoked_keys":[],"note":"x"})"), "", ""},
      {"array form",
       sign_document(R"([1,{"release":{"public_key":")" + release_b64() +
                     R"(","validation":false}},["a","a"]])"),
       "", ""},
      {"followed by a line feed", sign_document(good + "\n"), "", ""},
      {"exactly 1,048,576 bytes", sign_document(padded_to(good, 1'048'576)), "", ""},
      {"1,048,577 bytes, unsigned", signed_with(padded_to(good, 1'048'577), {}),
       "trust_document_oversize", "Документ доверия слишком велик"},
      {"no signature", signed_with(good, {}), "trust_signature_invalid",
       "Повреждена подпись доверия"},
      {"63-byte signature", signed_with(good, short_signature), "trust_signature_invalid",
       "Повреждена подпись доверия"},
      {"65-byte signature", signed_with(good, long_signature), "trust_signature_invalid",
       "Повреждена подпись доверия"},
      {"signed by a release key", sign_document(good, release_key()), "trust_signature_invalid",
       "Подпись доверия не подтверждена"},
      {"signature of other bytes", signed_with(good, sign_document(good + " ").signature),
       "trust_signature_invalid", "Подпись доверия не подтверждена"},
      {"nested 127 deep", sign_document(nested_to(127)), "", ""},
      {"nested 128 deep", sign_document(nested_to(128)), "module_json_invalid", kSyntax},
      {"not JSON", sign_document(R"({"revision":1,)"), "module_json_invalid", kSyntax},
      {"byte-order mark", sign_document("\xEF\xBB\xBF" + good), "module_json_invalid", kSyntax},
      {"repeated revision",
       sign_document(R"({"revision":1,"revision":2,"keys":{},"revoked_keys":[]})"),
       "module_json_invalid", kSyntax},
      {"repeated key inside a release key",
       sign_document(R"({"revision":1,"keys":{"a":{"public_key":")" + release_b64() +
                     R"(","validation":false,"validation":false}},"revoked_keys":[]})"),
       "module_json_invalid", kSyntax},
      {"without keys", sign_document(R"({"revision":1,"revoked_keys":[]})"), "module_json_invalid",
       kContract},
      {"revision 3.0", sign_document(R"({"revision":3.0,"keys":{},"revoked_keys":[]})"),
       "module_json_invalid", kContract},
      {"revision 3e0", sign_document(R"({"revision":3e0,"keys":{},"revoked_keys":[]})"),
       "module_json_invalid", kContract},
      {"release key without validation",
       sign_document(R"({"revision":1,"keys":{"a":{"public_key":"x"}},"revoked_keys":[]})"),
       "module_json_invalid", kContract},
      {"three-element array form of a release key",
       sign_document(R"({"revision":1,"keys":{"a":["x",false,1]},"revoked_keys":[]})"),
       "module_json_invalid", kContract},
      {"upper-case revoked artifact", sign_document(text_with_artifact(std::string(64, 'A'))),
       "trust_document_invalid", "Некорректный хеш отозванного пакета"},
      {"63-character revoked artifact", sign_document(text_with_artifact(lower.substr(1))),
       "trust_document_invalid", "Некорректный хеш отозванного пакета"},
      {"65-character revoked artifact", sign_document(text_with_artifact(lower + "a")),
       "trust_document_invalid", "Некорректный хеш отозванного пакета"},
      {"64-character revoked artifact", sign_document(text_with_artifact(lower)), "", ""},
      {"bad artifact is judged before revision 0",
       sign_document(R"({"revision":0,"keys":{},"revoked_keys":[],"revoked_artifacts":["A"]})"),
       "trust_document_invalid", "Некорректный хеш отозванного пакета"},
      {"revision 0", sign_document(document_text(document(0))), "trust_revision_stale",
       "Документ доверия устарел"},
      {"revision 0 is judged before a bad key",
       sign_document(R"({"revision":0,"keys":{"a":{"public_key":"!","validation":false}},)"
                     R"("revoked_keys":[]})"),
       "trust_revision_stale", "Документ доверия устарел"},
      {"key without padding", sign_document(text_with_key(release_b64().substr(0, 43))),
       "invalid_public_key", "Повреждён публичный ключ"},
      {"key with non-zero trailing bits",
       sign_document(text_with_key(with_trailing_bits(release_b64()))), "invalid_public_key",
       "Повреждён публичный ключ"},
      {"key of 31 bytes",
       sign_document(text_with_key(base64_encode(std::vector<std::uint8_t>(31, 7)))),
       "invalid_public_key", "Некорректный публичный ключ"},
      {"small-order key", sign_document(text_with_key(small_order)), "invalid_public_key",
       "Недопустимый публичный ключ"},
      {"one bad key among good ones",
       sign_document(
           document_text(document(1, {{"a", vorlane_modules_testing::release_entry(release_key())},
                                      {"b", ReleaseKey{small_order, false}}}))),
       "invalid_public_key", "Недопустимый публичный ключ"},
  };
}

TEST(TrustDocumentTest, ApplyTable) {
  for (const auto& row : apply_cases()) {
    // Each row starts from revision 0; in a shared store an accepted row would make later ones
    // stale.
    auto store = new_store();
    // Taken before the attempt, so that a partial change made by a refused document shows up
    // below.
    const auto before = state_of(store);
    auto applied = apply(store, row.input);
    expect_refusal(applied, row.code, row.message, row.name);
    if (!row.code.empty()) {
      EXPECT_TRUE(state_of(store) == before) << row.name;
      continue;
    }
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(store.documents().size(), 1u) << row.name;
    // The original bytes are kept, including padding and unknown members. The signature covers
    // those bytes, so a re-serialised document would no longer match it.
    EXPECT_EQ(store.documents().front(), row.input) << row.name;
  }
}

// Revision 0 marks a store with no document, which is why the first document must carry at least
// 1.
TEST(TrustDocumentTest, ProductionStoreStartsEmptyAndRefusesValidationKeys) {
  auto store = new_store();
  EXPECT_EQ(store.root_key().bytes(), root_key().public_key());
  EXPECT_EQ(store.revision(), 0u);
  EXPECT_TRUE(store.documents().empty());
  EXPECT_TRUE(store.keys().empty());
  EXPECT_FALSE(store.allow_validation_keys());
}

// The root key meets the same point and length checks as a release key, with the same messages.
TEST(TrustDocumentTest, ProductionRefusesABadRootKey) {
  std::vector<std::uint8_t> identity(32, 0);
  identity[0] = 1;
  expect_refusal(TrustStore::production(identity), "invalid_public_key",
                 "Недопустимый публичный ключ", "identity");
  expect_refusal(TrustStore::production(std::vector<std::uint8_t>(31, 1)), "invalid_public_key",
                 "Некорректный публичный ключ", "31 bytes");
}

TEST(TrustDocumentTest, AppliedDocumentSetsKeysAndRevision) {
  auto store = new_store();
  // The revoked id "old" is not among the listed keys: an id can be revoked without being listed.
  auto trust = document(3, {{"release", vorlane_modules_testing::release_entry(release_key())}},
                        {"old"}, {std::string(64, 'b')});
  ASSERT_TRUE(apply(store, trust));
  EXPECT_EQ(store.revision(), 3u);
  EXPECT_EQ(store.keys(), trust.keys);
  EXPECT_EQ(store.revoked_keys(), std::set<std::string>{"old"});
  EXPECT_EQ(store.revoked_artifacts(), std::set<std::string>{std::string(64, 'b')});
}

TEST(TrustDocumentTest, RevisionMustRise) {
  auto store = new_store();
  ASSERT_TRUE(apply(store, document(2)));
  const auto before = state_of(store);
  // Covers an equal and a lower revision. Both documents list no keys, so a wrongly applied one
  // would also empty the key map.
  for (std::uint64_t revision : {2u, 1u}) {
    expect_refusal(apply(store, document(revision, {})), "trust_revision_stale",
                   "Документ доверия устарел", std::to_string(revision));
  }
  EXPECT_TRUE(state_of(store) == before);
  // A refusal does not block the store; the next higher revision still applies.
  EXPECT_TRUE(apply(store, document(3)));
}

// Revocations add up across documents, while the key map is replaced. Revision 2 names neither
// "old" nor the artifact, yet both stay revoked.
TEST(TrustDocumentTest, RevocationsSurviveLaterDocumentsThatDropThem) {
  auto store = new_store();
  ASSERT_TRUE(apply(store, document(1, {}, {"old"}, {std::string(64, 'c')})));
  ASSERT_TRUE(apply(store, document(2, {}, {"newer"})));
  EXPECT_EQ(store.revoked_keys(), (std::set<std::string>{"newer", "old"}));
  EXPECT_EQ(store.revoked_artifacts(), std::set<std::string>{std::string(64, 'c')});
}

TEST(TrustDocumentTest, CloneIsIndependent) {
  auto store = new_store();
  ASSERT_TRUE(apply(store, document(1)));
  auto copy = store.clone();
  EXPECT_TRUE(state_of(copy) == state_of(store));
  // Changes both the revision and the key map of the copy, so shared state would show in either
  // check on the original.
  ASSERT_TRUE(apply(copy, document(2, {})));
  EXPECT_EQ(store.revision(), 1u);
  EXPECT_EQ(store.keys().size(), 1u);
}

}  // namespace
}  // namespace vorlane_modules::trust
