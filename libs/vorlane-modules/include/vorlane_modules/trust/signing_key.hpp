#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_modules::trust {

inline constexpr std::size_t kSeedBytes = 32;

// An Ed25519 key pair that signs what the trust store verifies: trust
// documents under the root key, module manifests, catalogs and Core release
// descriptors under a release key. The build tool and the tests sign through
// it; the program itself only verifies. Ed25519 is deterministic, so one
// seed gives the same signatures in every run. The secret half is wiped when
// the key goes.
class SigningKey {
 public:
  // The key pair of RFC 8032 made from these seed bytes.
  explicit SigningKey(std::span<const std::uint8_t, kSeedBytes> seed);
  // A new key pair from the system's random source.
  [[nodiscard]] static SigningKey generate();

  SigningKey(const SigningKey&) = default;
  SigningKey& operator=(const SigningKey&) = default;
  ~SigningKey();

  [[nodiscard]] const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
  [[nodiscard]] std::string public_key_base64() const;
  // The seed the pair is made from: the secret to keep.
  [[nodiscard]] std::span<const std::uint8_t, kSeedBytes> seed() const;

  // The 64 raw signature bytes over `tag` (with its zero byte) and `payload`.
  [[nodiscard]] std::vector<std::uint8_t> sign(std::string_view tag,
                                               std::string_view payload) const;
  // A DetachedSignature file naming `key_id`, signing `tag` and `payload`.
  [[nodiscard]] std::string signature_file(std::string_view key_id, std::string_view tag,
                                           std::string_view payload) const;

 private:
  std::array<std::uint8_t, 32> public_key_{};
  // libsodium's form: the seed followed by the public key.
  std::array<std::uint8_t, 64> secret_key_{};
};

}  // namespace vorlane_modules::trust
