/*
 * Supplies fixed test keys and signs trust documents with them. A document becomes compact JSON,
 * and that same text is both signed under the trust tag and stored.
 */
#include "vorlane_modules_testing/test_keys.hpp"

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"

namespace vorlane_modules_testing {

namespace {

std::array<std::uint8_t, 32> filled(std::uint8_t byte) {
  std::array<std::uint8_t, 32> seed;
  seed.fill(byte);
  return seed;
}

}  // namespace

TestKey::TestKey(std::uint8_t seed_byte) : key_(filled(seed_byte)) {}

// Built on first use and kept until the program ends, so default arguments and stored pointers to
// these keys stay valid. Each key has its own seed byte.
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

// Signs the bytes unparsed, so a test can put a good signature on text that is not JSON, such as
// "{".
vorlane_modules::trust::SignedTrustDocument sign_document(std::string_view bytes,
                                                          const TestKey& root) {
  return {std::string(bytes), root.sign(vorlane_modules::trust::kTrustTag, bytes)};
}

vorlane_modules::trust::SignedTrustDocument sign_document(
    const vorlane_modules::trust::TrustDocument& document, const TestKey& root) {
  return sign_document(document_text(document), root);
}

}  // namespace vorlane_modules_testing
