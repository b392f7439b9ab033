// Attacks on the update channel that the trust store alone must stop: an
// attacker who controls the mirror or the network but holds no root key.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "test_bytes.hpp"
#include "trust_fixture.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_modules/trust/detached_signature.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_modules::trust {
namespace {

using namespace testing;
using vorlane_model::encoding::base64_encode;
using vorlane_modules_testing::document_text;
using vorlane_modules_testing::release_entry;
using vorlane_modules_testing::release_key;
using vorlane_modules_testing::root_key;
using vorlane_modules_testing::second_release_key;
using vorlane_modules_testing::sign_document;
using vorlane_testing::expect_refusal;

constexpr std::string_view kPayload = "signed bytes";
// The tag test below walks these pairwise, so a further tag is covered only once it is listed
// here.
constexpr std::string_view kAllTags[] = {kTrustTag, kModuleTag, kCatalogTag, kCoreTag};

// Overwrites the revision of the document it is given, so the number the caller passed to
// document() has no effect. It aborts because gtest's fatal assertions cannot be used in a
// function that returns a value. Revision 0 would abort too: a new store stands at 0 and takes
// only higher revisions.
TrustStore store_at(std::uint64_t revision, TrustDocument trust) {
  auto store = new_store();
  trust.revision = revision;
  if (!apply(store, trust)) std::abort();
  return store;
}

// Root signature of `document` made under `tag` instead of the trust tag.
SignedTrustDocument root_signed_under(std::string_view tag, const TrustDocument& trust) {
  // The signed text is also the text returned, so with a tag other than the trust tag, the tag is
  // the only thing wrong with the document.
  auto text = document_text(trust);
  return {text, root_key().sign(tag, text)};
}

// Sixteen ordered pairs: the four with equal tags must be accepted, the twelve others refused. An
// empty code stands for acceptance.
TEST(TrustAttackTest, EachTagRefusesSignaturesMadeUnderTheOtherThree) {
  const auto store = store_at(1, document(1));
  for (auto signing : kAllTags) {
    for (auto verifying : kAllTags) {
      const std::string trace = std::string(signing.substr(0, signing.size() - 1)) + " as " +
                                std::string(verifying.substr(0, verifying.size() - 1));
      const std::string_view code = signing == verifying ? "" : "module_signature_invalid";
      // The trust tag is exercised through apply() and the root key, the other tags through
      // verify_release() and the release key.
      if (verifying == kTrustTag) {
        // A new store for each pair: once the matching pair had applied revision 1, a shared store
        // would have a second reason, staleness, to refuse the rest.
        auto fresh = new_store();
        expect_refusal(apply(fresh, root_signed_under(signing, document(1))),
                       code.empty() ? "" : "trust_signature_invalid",
                       code.empty() ? "" : "Подпись доверия не подтверждена", trace);
        continue;
      }
      auto file = release_key().signature_file("release", signing, kPayload);
      expect_refusal(store.verify_release(verifying, kPayload, file), code,
                     code.empty() ? "" : "Подпись модуля не подтверждена", trace);
    }
  }
}

TEST(TrustAttackTest, ReplayOfAnOlderDocumentDoesNotRollBackKeys) {
  // The registry may still hold revision 1, which trusted a key that
  // revision 2 dropped; replaying both keeps revision 2 in force.
  auto older = sign_document(document(1));
  // Revision 2 lists only "second", so "release" is no longer a known id, although it was never
  // revoked.
  auto store = store_at(2, document(2, {{"second", release_entry(second_release_key())}}));
  const std::vector<SignedTrustDocument> stored = {older};
  auto replayed = store.replay(stored);
  ASSERT_TRUE(replayed) << replayed.error().text();
  EXPECT_EQ(replayed->revision(), 2u);
  // The signature itself is genuine; the refusal is "unknown" rather than "revoked" because the
  // key was merely left out of revision 2.
  expect_refusal(
      replayed->verify_release(kModuleTag, kPayload,
                               release_key().signature_file("release", kModuleTag, kPayload)),
      "module_key_unknown", "Ключ подписи неизвестен", "dropped key after replay");
}

// One row of the table. The attempt builds its own store when called, so rows share no state and
// may be reordered freely.
struct Attack {
  std::string_view name;
  std::function<Result<void>()> attempt;
  std::string_view code;
  std::string_view message;
};

// Drops the signer's id and passes the error on, so that release checks fit the Result<void> of an
// Attack.
Result<void> verify(const TrustStore& store, const std::string& file) {
  auto signer = store.verify_release(kModuleTag, kPayload, file);
  if (!signer) return std::unexpected(signer.error());
  return {};
}

// Ed25519 encoding of the neutral element: y = 1 in little-endian order with a clear sign bit. It
// has order one, so as a public key it would contribute nothing to the verification equation;
// hence it must be refused although it is a well-formed 32-byte point.
std::vector<std::uint8_t> identity_point() {
  std::vector<std::uint8_t> point(32, 0);
  point[0] = 1;
  return point;
}

std::vector<Attack> attacks() {
  auto good_signature = release_key().sign(kModuleTag, kPayload);
  // Encodes canonically, so a refusal can come only from the signature bytes and not from the
  // Base64 text.
  auto file_with = [](const std::vector<std::uint8_t>& signature) {
    return vorlane_model::json::to_compact(DetachedSignature{"release", base64_encode(signature)});
  };
  auto with_key = [](std::string public_key) {
    return document(1, {{"release", ReleaseKey{std::move(public_key), false}}});
  };
  // The lambdas capture by value because they run after this function's locals are gone. Each row
  // departs from an accepted input in one respect, so its code and message point to a single
  // check.
  return {
      {"rollback to a lower trust revision",
       [] {
         auto store = store_at(2, document(2));
         return apply(store, document(1));
       },
       "trust_revision_stale", "Документ доверия устарел"},
      {"replaying the current revision",
       [] {
         // Taken as a copy, so the argument does not refer into the store that is being changed.
         // It is the stored document with its valid signature, refused only because its revision,
         // 2, is not above the store's 2.
         auto store = store_at(2, document(2));
         const auto current = store.documents().front();
         return apply(store, current);
       },
       "trust_revision_stale", "Документ доверия устарел"},
      {"trust document signed by a release key",
       [] {
         auto store = new_store();
         return apply(store, sign_document(document(1), release_key()));
       },
       "trust_signature_invalid", "Подпись доверия не подтверждена"},
      {"revoked key signing a module",
       [] {
         // The key is listed and revoked in the same document; revocation takes precedence.
         auto store =
             store_at(1, document(1, {{"release", release_entry(release_key())}}, {"release"}));
         return verify(store, release_key().signature_file("release", kModuleTag, kPayload));
       },
       "module_key_revoked", "Ключ подписи отозван"},
      {"validation key in a production store",
       [] {
         auto store = store_at(1, document(1, {{"test", release_entry(release_key(), true)}}));
         return verify(store, release_key().signature_file("test", kModuleTag, kPayload));
       },
       "validation_key_forbidden", "Проверочный ключ не разрешён в обычной сборке"},
      {"small-order root key",
       [] {
         // Turns Result<TrustStore> into Result<void>; only the error matters here.
         auto store = TrustStore::production(identity_point());
         if (!store) return Result<void>(std::unexpected(store.error()));
         return Result<void>();
       },
       "invalid_public_key", "Недопустимый публичный ключ"},
      {"small-order release key",
       [with_key] {
         auto store = new_store();
         return apply(store, with_key(base64_encode(identity_point())));
       },
       "invalid_public_key", "Недопустимый публичный ключ"},
      {"release key in non-canonical Base64",
       [with_key] {
         // A 32-byte key takes 43 Base64 characters and one "=". Those carry 258 bits, so the last
         // character has two spare bits, and setting one leaves the decoded bytes unchanged.
         auto store = new_store();
         return apply(store, with_key(with_trailing_bits(release_key().public_key_base64())));
       },
       "invalid_public_key", "Повреждён публичный ключ"},
      {"signature in non-canonical Base64",
       [good_signature] {
         auto file = vorlane_model::json::to_compact(
             DetachedSignature{"release", with_trailing_bits(base64_encode(good_signature))});
         return verify(store_at(1, document(1)), file);
       },
       "module_signature_invalid", "Повреждена подпись модуля"},
      {"malleated signature (S + L)",
       [good_signature, file_with] {
         // The altered signature is still 64 bytes in canonical Base64, so it passes the decoding
         // checks and fails at verification, as the message shows.
         return verify(store_at(1, document(1)), file_with(with_s_plus_order(good_signature)));
       },
       "module_signature_invalid", "Подпись модуля не подтверждена"},
      {"revoked artefact",
       [] {
         return store_at(1, document(1, {}, {}, {std::string(64, 'e')}))
             .check_artifact(std::string(64, 'e'));
       },
       "module_artifact_revoked", "Этот пакет модуля отозван"},
  };
}

// A failing row is reported under its name.
TEST(TrustAttackTest, AttackTable) {
  for (const auto& attack : attacks())
    expect_refusal(attack.attempt(), attack.code, attack.message, attack.name);
}

}  // namespace
}  // namespace vorlane_modules::trust
