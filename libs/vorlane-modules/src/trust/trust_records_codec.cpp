/*
 * Maps the trust records to and from JSON through one constant field table per record. Each
 * codec's write and read go through the same table, so a field added or renamed there changes both
 * directions together. Signature files and trust documents are both read through these codecs.
 */
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_modules/trust/detached_signature.hpp"
#include "vorlane_modules/trust/trust_document.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_modules::trust::DetachedSignature;
using vorlane_modules::trust::ReleaseKey;
using vorlane_modules::trust::TrustDocument;

// The quoted names are the JSON keys, independent of the C++ member names; changing one changes
// the stored format.
constexpr auto kReleaseKey =
    record_fields("ReleaseKey", field("public_key", &ReleaseKey::public_key),
                  field("validation", &ReleaseKey::validation));

// Only revoked_artifacts is marked defaulted; the other three fields are declared without it.
constexpr auto kTrustDocument = record_fields(
    "TrustDocument", field("revision", &TrustDocument::revision),
    field("keys", &TrustDocument::keys), field("revoked_keys", &TrustDocument::revoked_keys),
    field("revoked_artifacts", &TrustDocument::revoked_artifacts).defaulted());

// SigningKey::signature_file writes this record and TrustStore::verify_release reads it back.
constexpr auto kDetachedSignature =
    record_fields("DetachedSignature", field("key_id", &DetachedSignature::key_id),
                  field("signature", &DetachedSignature::signature));

}  // namespace

void Codec<ReleaseKey>::write(JsonWriter& out, const ReleaseKey& key) {
  kReleaseKey.write(out, key);
}
JsonResult<ReleaseKey> Codec<ReleaseKey>::read(const Node& node) {
  return kReleaseKey.read(node);
}

void Codec<TrustDocument>::write(JsonWriter& out, const TrustDocument& document) {
  kTrustDocument.write(out, document);
}
JsonResult<TrustDocument> Codec<TrustDocument>::read(const Node& node) {
  return kTrustDocument.read(node);
}

void Codec<DetachedSignature>::write(JsonWriter& out, const DetachedSignature& signature) {
  kDetachedSignature.write(out, signature);
}
JsonResult<DetachedSignature> Codec<DetachedSignature>::read(const Node& node) {
  return kDetachedSignature.read(node);
}

}  // namespace vorlane_model::json
