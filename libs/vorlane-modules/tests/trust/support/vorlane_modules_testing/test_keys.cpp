#include "vorlane_modules_testing/test_keys.hpp"

#include <sodium.h>

#include <cstdlib>

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_modules/trust/detached_signature.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"

namespace vorlane_modules_testing {

namespace {

std::array<std::uint8_t, 32> filled(std::uint8_t byte) {
  std::array<std::uint8_t, 32> seed;
  seed.fill(byte);
  return seed;
}

}  // namespace

TestKey::TestKey(std::span<const std::uint8_t, 32> seed) {
  if (sodium_init() < 0) std::abort();
  crypto_sign_seed_keypair(public_key_.data(), secret_key_.data(), seed.data());
}

TestKey::TestKey(std::uint8_t seed_byte) : TestKey(filled(seed_byte)) {}

std::string TestKey::public_key_base64() const {
  return vorlane_model::encoding::base64_encode(public_key_);
}

std::vector<std::uint8_t> TestKey::sign(std::string_view tag, std::string_view payload) const {
  std::string message = vorlane_modules::trust::message(tag, payload);
  std::vector<std::uint8_t> signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret_key_.data());
  return signature;
}

std::string TestKey::signature_file(std::string_view key_id, std::string_view tag,
                                    std::string_view payload) const {
  vorlane_modules::trust::DetachedSignature file{
      std::string(key_id), vorlane_model::encoding::base64_encode(sign(tag, payload))};
  return vorlane_model::json::to_compact(file);
}

const TestKey& root_key() {
  static const TestKey key(0x01);
  return key;
}

const TestKey& release_key() {
  static const TestKey key(0x02);
  return key;
}

const TestKey& second_release_key() {
  static const TestKey key(0x03);
  return key;
}

vorlane_modules::trust::ReleaseKey release_entry(const TestKey& key, bool validation) {
  return {key.public_key_base64(), validation};
}

std::string document_text(const vorlane_modules::trust::TrustDocument& document) {
  return vorlane_model::json::to_compact(document);
}

vorlane_modules::trust::SignedTrustDocument sign_document(std::string_view bytes,
                                                          const TestKey& root) {
  return {std::string(bytes), root.sign(vorlane_modules::trust::kTrustTag, bytes)};
}

vorlane_modules::trust::SignedTrustDocument sign_document(
    const vorlane_modules::trust::TrustDocument& document, const TestKey& root) {
  return sign_document(document_text(document), root);
}

}  // namespace vorlane_modules_testing
