/*
 * Checks how a store judges detached module signatures and artifact hashes. One revision 1
 * document sets up an ordinary, a validation, a listed but revoked and an unlisted but revoked key
 * id, and a table runs signature files against that store. Later tests allow validation keys,
 * apply a second revision and look up artifact hashes. The key id in the file selects the key, so
 * the tests can vary id, key and signature independently.
 */
#include <gtest/gtest.h>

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
using vorlane_modules_testing::release_entry;
using vorlane_modules_testing::release_key;
using vorlane_modules_testing::second_release_key;
using vorlane_modules_testing::TrustStoreAccess;
using vorlane_testing::expect_refusal;

constexpr std::string_view kPayload = R"({"module_id":"example"})";
// Ends in a letter so that a test can change its case; 63 zeros and "f" make the 64 characters a
// hash needs.
const std::string kRevokedHash = std::string(63, '0') + "f";

// Revision 1: "release" signs; "validation" is a validation key; "both" is
// listed and revoked; "gone" is revoked only.
TrustStore release_store() {
  auto store = new_store();
  // "both" holds the same key as "release", so its refusal depends on the id and not on the key
  // bytes.
  auto trust = document(1,
                        {{"release", release_entry(release_key())},
                         {"validation", release_entry(second_release_key(), true)},
                         {"both", release_entry(release_key())}},
                        {"both", "gone"}, {kRevokedHash});
  if (!apply(store, trust)) std::abort();
  return store;
}

// Takes the signature as text and does not check it, so rows can pass broken Base64.
std::string file_of(std::string key_id, std::string signature) {
  return vorlane_model::json::to_compact(
      DetachedSignature{std::move(key_id), std::move(signature)});
}

// The id and the key are separate arguments, so a file can name one key and be signed by another.
std::string signed_by(std::string_view key_id, const vorlane_modules_testing::TestKey& key,
                      std::string_view payload = kPayload) {
  return key.signature_file(key_id, kModuleTag, payload);
}

std::string resized_signature(int delta) {
  auto bytes = release_key().sign(kModuleTag, kPayload);
  // A negative delta wraps in unsigned arithmetic and still gives the right size: 64 + (-1) is 63.
  // Growth appends a zero byte.
  bytes.resize(bytes.size() + delta, 0);
  return file_of("release", base64_encode(bytes));
}

struct ReleaseCase {
  std::string_view name;
  std::string file;
  std::string_view code;  // empty: verified, signer "release"
  std::string_view message;
};

// Revocation is judged before listing: "gone" is in no key map yet is reported as revoked, not
// unknown. Ids match exactly, so "Release" is unknown.
std::vector<ReleaseCase> release_cases() {
  const std::string good = signed_by("release", release_key());
  // A 64-byte signature encodes to 88 characters ending in "==", so the row that keeps 86 removes
  // just the padding.
  const std::string b64 = base64_encode(release_key().sign(kModuleTag, kPayload));
  std::string padded = good;
  // Trailing spaces are JSON whitespace, so this file stays valid at the limit of 4096 bytes, and
  // one more space makes the size the only fault.
  padded.resize(4096, ' ');
  std::string oversize = good;
  oversize.resize(4097, ' ');
  return {
      {"good", good, "", ""},
      {"exactly 4096 bytes", padded, "", ""},
      {"4097 bytes", oversize, "module_signature_invalid", "Подпись слишком велика"},
      {"array form",
       R"([")"
       "release"
       R"(",")" +
           b64 + R"("])",
       "", ""},
      {"unknown member", R"({"key_id":"release","note":1,"signature":")" + b64 + R"("})", "", ""},
      {"three-element array", R"(["release",")" + b64 + R"(","x"])", "module_json_invalid",
       "JSON не соответствует контракту"},
      {"without signature", R"({"key_id":"release"})", "module_json_invalid",
       "JSON не соответствует контракту"},
      {"not JSON", "signature", "module_json_invalid", "Некорректный JSON или повторяющийся ключ"},
      {"repeated key_id", R"({"key_id":"release","key_id":"release","signature":")" + b64 + R"("})",
       "module_json_invalid", "Некорректный JSON или повторяющийся ключ"},
      {"listed and revoked", signed_by("both", release_key()), "module_key_revoked",
       "Ключ подписи отозван"},
      {"revoked, not listed", signed_by("gone", release_key()), "module_key_revoked",
       "Ключ подписи отозван"},
      {"unknown key", signed_by("stranger", release_key()), "module_key_unknown",
       "Ключ подписи неизвестен"},
      {"key id differs in case", signed_by("Release", release_key()), "module_key_unknown",
       "Ключ подписи неизвестен"},
      {"validation key", signed_by("validation", second_release_key()), "validation_key_forbidden",
       "Проверочный ключ не разрешён в обычной сборке"},
      {"signature not Base64", file_of("release", "not base64!"), "module_signature_invalid",
       "Повреждена подпись модуля"},
      {"signature without padding", file_of("release", b64.substr(0, 86)),
       "module_signature_invalid", "Повреждена подпись модуля"},
      {"signature with non-zero trailing bits", file_of("release", with_trailing_bits(b64)),
       "module_signature_invalid", "Повреждена подпись модуля"},
      {"63-byte signature", resized_signature(-1), "module_signature_invalid",
       "Повреждена подпись модуля"},
      {"65-byte signature", resized_signature(1), "module_signature_invalid",
       "Повреждена подпись модуля"},
      {"signature of other bytes", signed_by("release", release_key(), "other"),
       "module_signature_invalid", "Подпись модуля не подтверждена"},
      {"signed by another key", signed_by("release", second_release_key()),
       "module_signature_invalid", "Подпись модуля не подтверждена"},
  };
}

TEST(VerifyReleaseTest, Table) {
  // Verification does not change the store, so one const store serves all rows.
  const auto store = release_store();
  for (const auto& row : release_cases()) {
    auto signer = store.verify_release(kModuleTag, kPayload, row.file);
    expect_refusal(signer, row.code, row.message, row.name);
    // The signer is read only if there is one; a row that failed unexpectedly holds an error
    // instead.
    if (row.code.empty() && signer) {
      EXPECT_EQ(*signer, "release") << row.name;
    }
  }
}

TEST(VerifyReleaseTest, ValidationKeyVerifiesOnlyWhereAllowed) {
  auto store = release_store();
  const auto file = signed_by("validation", second_release_key());
  // Replaying no documents keeps the keys: the id is refused as a validation key, not as unknown.
  // The replay is made before the flag is changed below.
  auto replayed = store.replay({});
  ASSERT_TRUE(replayed);
  expect_refusal(replayed->verify_release(kModuleTag, kPayload, file), "validation_key_forbidden",
                 "Проверочный ключ не разрешён в обычной сборке", "replayed production store");
  // Lifts the restriction on the existing store, so the same file that was refused now verifies
  // and only the flag can account for it.
  TrustStoreAccess::allow_validation_keys(store);
  auto signer = store.verify_release(kModuleTag, kPayload, file);
  ASSERT_TRUE(signer) << signer.error().text();
  EXPECT_EQ(*signer, "validation");
}

TEST(VerifyReleaseTest, DroppedKeyBecomesUnknownAndRevocationsHold) {
  auto store = release_store();
  // Revision 2 lists only the second key, "both" among them again, and
  // revokes nothing.
  ASSERT_TRUE(apply(store, document(2, {{"second", release_entry(second_release_key())},
                                        {"both", release_entry(release_key())}})));
  // "release" was dropped but not revoked, hence "unknown".
  expect_refusal(store.verify_release(kModuleTag, kPayload, signed_by("release", release_key())),
                 "module_key_unknown", "Ключ подписи неизвестен", "dropped key");
  // Listing a revoked id again does not restore it.
  expect_refusal(store.verify_release(kModuleTag, kPayload, signed_by("both", release_key())),
                 "module_key_revoked", "Ключ подписи отозван", "earlier revocation");
  // Shows that revision 2 took effect, so the refusals above are not due to a store that accepts
  // nothing.
  EXPECT_TRUE(
      store.verify_release(kModuleTag, kPayload, signed_by("second", second_release_key())));
  expect_refusal(store.check_artifact(kRevokedHash), "module_artifact_revoked",
                 "Этот пакет модуля отозван", "earlier artifact revocation");
}

TEST(VerifyReleaseTest, CheckArtifactComparesExactly) {
  const auto store = release_store();
  expect_refusal(store.check_artifact(kRevokedHash), "module_artifact_revoked",
                 "Этот пакет модуля отозван", "revoked");
  std::string upper = kRevokedHash;
  // The lookup is a plain text comparison without case folding: the upper-case spelling of a
  // revoked hash does not match the entry.
  upper.back() = 'F';
  EXPECT_TRUE(store.check_artifact(upper));
  EXPECT_TRUE(store.check_artifact(std::string(64, '1')));
}

}  // namespace
}  // namespace vorlane_modules::trust
