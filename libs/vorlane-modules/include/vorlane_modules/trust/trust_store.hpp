#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_modules/trust/ed25519.hpp"
#include "vorlane_modules/trust/signed_trust_document.hpp"
#include "vorlane_modules/trust/trust_document.hpp"

namespace vorlane_modules_testing {
struct TrustStoreAccess;
}

namespace vorlane_modules::trust {

// Trust documents are read whole; anything larger is refused unread.
inline constexpr std::size_t kMaxTrustDocumentBytes = 1'048'576;

// The trust state of one run: the root key, the release keys of the newest
// applied trust document, every revocation any applied document made, and
// the documents themselves in ascending revision.
//
// Built once at start-up (`production`, the built-in document through
// `apply_document`, then `replay` of the stored ones) and only read after
// that. It has no lock: its owner guards it and hands `clone`s to long
// verifications. Every failure leaves the store as it was.
//
// Errors (all not retryable, no job id, details null):
//   trust_document_oversize   "Документ доверия слишком велик"
//   trust_signature_invalid   "Повреждена подпись доверия" (root signature not 64 bytes),
//                             "Подпись доверия не подтверждена",
//                             "Подпись сохранённого доверия не подтверждена" (replay)
//   trust_document_invalid    "Некорректный хеш отозванного пакета"
//   trust_revision_stale      "Документ доверия устарел"
//   trust_revision_conflict   "Одна ревизия доверия имеет разное содержимое"
//   invalid_public_key        "Повреждён публичный ключ" (not Base64), and those of `public_key`
//   module_signature_invalid  "Подпись слишком велика", "Повреждена подпись модуля",
//                             "Подпись модуля не подтверждена"
//   module_key_revoked        "Ключ подписи отозван"
//   module_key_unknown        "Ключ подписи неизвестен"
//   validation_key_forbidden  "Проверочный ключ не разрешён в обычной сборке"
//   module_artifact_revoked   "Этот пакет модуля отозван"
//   module_json_invalid       a document or signature file that is not strict JSON or
//                             does not fit its record
class TrustStore {
 public:
  // A store of `root_key` (32 bytes) with no documents, revision 0, no keys
  // or revocations, refusing validation keys.
  [[nodiscard]] static vorlane_model::error::Result<TrustStore> production(
      std::span<const std::uint8_t> root_key);

  TrustStore(TrustStore&&) noexcept = default;
  TrustStore& operator=(TrustStore&&) noexcept = default;

  // Verifies `document` against the root key with `signature` (its 64 raw
  // bytes) and applies it: keys replaced, revocations added, revision raised.
  [[nodiscard]] vorlane_model::error::Result<void> apply_document(
      std::string_view document, std::span<const std::uint8_t> signature);

  // A new store from this store's root key and validation setting, built
  // from `stored` and then this store's own documents: one document per
  // revision, applied in ascending revision. This store is not changed.
  [[nodiscard]] vorlane_model::error::Result<TrustStore> replay(
      std::span<const SignedTrustDocument> stored) const;

  // Verifies a release file: `tag` is kModuleTag, kCatalogTag or kCoreTag,
  // `payload` the signed bytes, `signature_file` the DetachedSignature file.
  // Returns the signing key's id.
  [[nodiscard]] vorlane_model::error::Result<std::string> verify_release(
      std::string_view tag, std::string_view payload, std::string_view signature_file) const;

  // Fails with module_artifact_revoked when `sha256_hex` is a revoked hash,
  // compared exactly (only lower-case hex can match).
  [[nodiscard]] vorlane_model::error::Result<void> check_artifact(
      std::string_view sha256_hex) const;

  // A full, independent copy.
  [[nodiscard]] TrustStore clone() const { return TrustStore(*this); }

  [[nodiscard]] const std::vector<SignedTrustDocument>& documents() const { return documents_; }
  [[nodiscard]] const PublicKey& root_key() const { return root_key_; }
  [[nodiscard]] std::uint64_t revision() const { return revision_; }
  [[nodiscard]] const std::map<std::string, ReleaseKey>& keys() const { return keys_; }
  [[nodiscard]] const std::set<std::string>& revoked_keys() const { return revoked_keys_; }
  [[nodiscard]] const std::set<std::string>& revoked_artifacts() const {
    return revoked_artifacts_;
  }
  [[nodiscard]] bool allow_validation_keys() const { return allow_validation_keys_; }

 private:
  // Only tests may make a store that accepts validation keys.
  friend struct vorlane_modules_testing::TrustStoreAccess;

  TrustStore(PublicKey root_key, bool allow_validation_keys)
      : root_key_(root_key), allow_validation_keys_(allow_validation_keys) {}
  // Copies are taken on purpose only, through clone().
  TrustStore(const TrustStore&) = default;
  TrustStore& operator=(const TrustStore&) = default;

  [[nodiscard]] vorlane_model::error::Result<void> check_document(
      const TrustDocument& document) const;
  void commit(TrustDocument&& document, std::string_view bytes,
              std::span<const std::uint8_t> signature);
  [[nodiscard]] vorlane_model::error::Result<PublicKey> release_key(
      const std::string& key_id) const;

  std::vector<SignedTrustDocument> documents_;
  PublicKey root_key_;
  std::uint64_t revision_ = 0;
  std::map<std::string, ReleaseKey> keys_;
  std::set<std::string> revoked_keys_;
  std::set<std::string> revoked_artifacts_;
  bool allow_validation_keys_ = false;
};

}  // namespace vorlane_modules::trust
