/*
 * Decides which release keys and module packages are trusted, from documents signed by one root
 * key. A document is size-checked, verified, parsed and validated before it is committed, so a
 * refused one leaves the state as it was. Revisions must rise, revocations accumulate, and the key
 * list is replaced by each new document. Replay rebuilds a store from saved documents together
 * with those already held. Release signatures are then checked against the resulting keys.
 */
#include "vorlane_modules/trust/trust_store.hpp"

#include <utility>

#include "parse_document.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/trust/detached_signature.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"

namespace vorlane_modules::trust {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

// Checks a root signature over a trust document; `unverified` is the text of
// a well-formed signature that does not hold, which tells a stored document
// from a newly given one.
Result<void> check_root_signature(const PublicKey& root, std::string_view document,
                                  std::span<const std::uint8_t> signature, const char* unverified) {
  // The size is tested first because first<kSignatureBytes>() requires at least that many bytes; a
  // shorter span would be undefined behaviour.
  if (signature.size() != kSignatureBytes)
    return fail("trust_signature_invalid", "Повреждена подпись доверия");
  if (!verify_strict(root, signature.first<kSignatureBytes>(), message(kTrustTag, document)))
    return fail("trust_signature_invalid", unverified);
  return {};
}

// Two steps can fail: the Base64 decoding, and public_key, which refuses a wrong length, a
// non-canonical point or a small-order point.
Result<PublicKey> decode_release_key(const ReleaseKey& key) {
  auto bytes = vorlane_model::encoding::base64_decode(key.public_key);
  if (!bytes) return fail("invalid_public_key", "Повреждён публичный ключ");
  return public_key(*bytes);
}

using ByRevision = std::map<std::uint64_t, const SignedTrustDocument*>;

// Enters a stored document by its revision; an equal copy of a revision
// already seen takes its place, a different one is a conflict.
Result<void> enter_replayed(ByRevision& by_revision, const PublicKey& root,
                            const SignedTrustDocument& document) {
  // The signature is checked before parsing, so the JSON reader sees only bytes the root key has
  // signed.
  VORLANE_TRY(check_root_signature(root, document.bytes, document.signature,
                                   "Подпись сохранённого доверия не подтверждена"));
  VORLANE_ASSIGN_OR_RETURN(auto parsed, parse_document<TrustDocument>(document.bytes));
  // The map keeps pointers, not copies, so the documents must outlive it. If the revision is
  // already present, try_emplace changes nothing and slot refers to the earlier entry.
  auto [slot, added] = by_revision.try_emplace(parsed.revision, &document);
  if (added) return {};
  if (slot->second->bytes != document.bytes)
    return fail("trust_revision_conflict", "Одна ревизия доверия имеет разное содержимое");
  slot->second = &document;
  return {};
}

}  // namespace

Result<TrustStore> TrustStore::production(std::span<const std::uint8_t> root_key) {
  VORLANE_ASSIGN_OR_RETURN(auto root, public_key(root_key));
  // The second argument is allow_validation_keys_: a production store refuses keys marked for
  // validation.
  return TrustStore(root, false);
}

Result<void> TrustStore::apply_document(std::string_view document,
                                        std::span<const std::uint8_t> signature) {
  if (document.size() > kMaxTrustDocumentBytes)
    return fail("trust_document_oversize", "Документ доверия слишком велик");
  VORLANE_TRY(
      check_root_signature(root_key_, document, signature, "Подпись доверия не подтверждена"));
  VORLANE_ASSIGN_OR_RETURN(auto parsed, parse_document<TrustDocument>(document));
  // Everything that can be refused is checked before commit, which has no failure result of its
  // own.
  VORLANE_TRY(check_document(parsed));
  commit(std::move(parsed), document, signature);
  return {};
}

Result<void> TrustStore::check_document(const TrustDocument& document) const {
  for (const auto& artifact : document.revoked_artifacts) {
    // check_artifact looks hashes up by exact text, so an entry in upper case would never match a
    // lower-case hash.
    if (!vorlane_model::encoding::is_hex_lower(artifact, 64))
      return fail("trust_document_invalid", "Некорректный хеш отозванного пакета");
  }
  // The revision must be strictly higher: at revision 5, documents 4 and 5 are refused and 6 is
  // accepted.
  if (document.revision <= revision_)
    return fail("trust_revision_stale", "Документ доверия устарел");
  // The decoded keys are dropped; this pass makes one bad key refuse the whole document now
  // instead of failing later in release_key.
  for (const auto& [key_id, key] : document.keys) VORLANE_TRY(decode_release_key(key));
  return {};
}

void TrustStore::commit(TrustDocument&& document, std::string_view bytes,
                        std::span<const std::uint8_t> signature) {
  // Merging only adds: a key revoked in revision 1 stays revoked even if revision 2 does not list
  // it. The key list is replaced instead, so a key absent from the new document becomes unknown.
  revoked_keys_.merge(document.revoked_keys);
  revoked_artifacts_.merge(document.revoked_artifacts);
  keys_ = std::move(document.keys);
  revision_ = document.revision;
  // The exact bytes are kept with their signature because replay verifies them again; re-encoded
  // JSON might not match the signature.
  documents_.push_back(
      SignedTrustDocument{std::string(bytes), {signature.begin(), signature.end()}});
}

// The map sorts by revision, as apply_document accepts only rising ones: stored revisions 3 and 1
// with a held 2 are applied as 1, 2, 3. The work goes into a fresh store, so a failure leaves this
// one unchanged.
Result<TrustStore> TrustStore::replay(std::span<const SignedTrustDocument> stored) const {
  ByRevision by_revision;
  for (const auto& document : stored) VORLANE_TRY(enter_replayed(by_revision, root_key_, document));
  for (const auto& document : documents_)
    VORLANE_TRY(enter_replayed(by_revision, root_key_, document));
  VORLANE_ASSIGN_OR_RETURN(auto root, public_key(root_key_.bytes()));
  TrustStore fresh(root, allow_validation_keys_);
  for (const auto& [revision, document] : by_revision)
    VORLANE_TRY(fresh.apply_document(document->bytes, document->signature));
  return fresh;
}

// The key id comes from the signature file itself and only selects a key; the signature must then
// hold under that key for this tag and payload. On success the id of that key is returned.
Result<std::string> TrustStore::verify_release(std::string_view tag, std::string_view payload,
                                               std::string_view signature_file) const {
  if (signature_file.size() > kMaxSignatureFileBytes)
    return fail("module_signature_invalid", "Подпись слишком велика");
  VORLANE_ASSIGN_OR_RETURN(auto detached, parse_document<DetachedSignature>(signature_file));
  VORLANE_ASSIGN_OR_RETURN(auto key, release_key(detached.key_id));
  auto signature = vorlane_model::encoding::base64_decode(detached.signature);
  if (!signature || signature->size() != kSignatureBytes)
    return fail("module_signature_invalid", "Повреждена подпись модуля");
  if (!verify_strict(key, std::span<const std::uint8_t, kSignatureBytes>(*signature),
                     message(tag, payload)))
    return fail("module_signature_invalid", "Подпись модуля не подтверждена");
  return std::move(detached.key_id);
}

Result<PublicKey> TrustStore::release_key(const std::string& key_id) const {
  // Revocation is tested before the lookup, so a key that is both listed and revoked is refused as
  // revoked.
  if (revoked_keys_.contains(key_id)) return fail("module_key_revoked", "Ключ подписи отозван");
  auto found = keys_.find(key_id);
  if (found == keys_.end()) return fail("module_key_unknown", "Ключ подписи неизвестен");
  if (found->second.validation && !allow_validation_keys_)
    return fail("validation_key_forbidden", "Проверочный ключ не разрешён в обычной сборке");
  return decode_release_key(found->second);
}

// Expects the hash in lower-case hex, the form check_document demands of the revoked entries.
Result<void> TrustStore::check_artifact(std::string_view sha256_hex) const {
  if (revoked_artifacts_.contains(std::string(sha256_hex)))
    return fail("module_artifact_revoked", "Этот пакет модуля отозван");
  return {};
}

}  // namespace vorlane_modules::trust
