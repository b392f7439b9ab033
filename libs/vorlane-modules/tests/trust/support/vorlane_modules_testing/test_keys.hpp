#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_modules/trust/signed_trust_document.hpp"
#include "vorlane_modules/trust/signing_key.hpp"
#include "vorlane_modules/trust/trust_document.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

// Keys for tests and fuzz targets only: the program itself never holds a
// secret key. Every key here comes from a fixed seed, so signatures (Ed25519
// is deterministic) are the same in every run; they sign through the
// library's SigningKey, as the build tool does.
namespace vorlane_modules_testing {

class TestKey {
 public:
  // The key pair of RFC 8032 made from these 32 seed bytes.
  explicit TestKey(std::span<const std::uint8_t, 32> seed) : key_(seed) {}
  // The seed of 32 equal bytes.
  explicit TestKey(std::uint8_t seed_byte);

  [[nodiscard]] const std::array<std::uint8_t, 32>& public_key() const { return key_.public_key(); }
  [[nodiscard]] std::string public_key_base64() const { return key_.public_key_base64(); }
  // The 64 raw signature bytes over `tag` (with its zero byte) and `payload`.
  [[nodiscard]] std::vector<std::uint8_t> sign(std::string_view tag,
                                               std::string_view payload) const {
    return key_.sign(tag, payload);
  }
  // A DetachedSignature file naming `key_id`, signing `tag` and `payload`.
  [[nodiscard]] std::string signature_file(std::string_view key_id, std::string_view tag,
                                           std::string_view payload) const {
    return key_.signature_file(key_id, tag, payload);
  }
  // The same key for code that signs with the library's key.
  [[nodiscard]] const vorlane_modules::trust::SigningKey& signing_key() const { return key_; }

 private:
  vorlane_modules::trust::SigningKey key_;
};

// The root key of test stores, and release keys to list in their documents.
const TestKey& root_key();
const TestKey& release_key();
const TestKey& second_release_key();

// A ReleaseKey entry for `key`.
vorlane_modules::trust::ReleaseKey release_entry(const TestKey& key, bool validation = false);

// The compact JSON text of `document`, and that text with its root signature.
std::string document_text(const vorlane_modules::trust::TrustDocument& document);
vorlane_modules::trust::SignedTrustDocument sign_document(std::string_view bytes,
                                                          const TestKey& root = root_key());
vorlane_modules::trust::SignedTrustDocument sign_document(
    const vorlane_modules::trust::TrustDocument& document, const TestKey& root = root_key());

// Opens the test-only door: the store accepts validation keys from now on.
struct TrustStoreAccess {
  static void allow_validation_keys(vorlane_modules::trust::TrustStore& store) {
    store.allow_validation_keys_ = true;
  }
};

}  // namespace vorlane_modules_testing
