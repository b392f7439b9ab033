// Minisign signature and public key files. An accepted signature written
// back out reads as the same signature; no input verifies under a key that
// never signed anything, whatever it claims.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_updater/minisign_key.hpp"
#include "vorlane_updater/minisign_signature.hpp"
#include "vorlane_updater/minisign_verify.hpp"

namespace minisign = vorlane_updater::minisign;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto key = minisign::parse_public_key_file(text)) {
    VORLANE_FUZZ_CHECK(minisign::parse_public_key_file(minisign::public_key_file(*key)).value() ==
                       *key);
  }
  (void)minisign::parse_signature_text(text);
  const auto signature = minisign::parse_signature_file(text);
  if (!signature) {
    VORLANE_FUZZ_CHECK(signature.error().code == "core_signature_invalid");
    return 0;
  }
  const auto again = minisign::parse_signature_file(minisign::signature_file(*signature));
  VORLANE_FUZZ_CHECK(again.has_value() && *again == *signature);
  // A key that no one holds the secret of: the all-zero point is no key.
  minisign::PublicKey stranger;
  stranger.key_id = signature->key_id;
  stranger.key.fill(0x11);
  VORLANE_FUZZ_CHECK(!minisign::verify_bytes(stranger, *signature, {data, size}));
  return 0;
}
