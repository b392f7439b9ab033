/*
 * Makes minisign secret keys, reads and writes them as unencrypted key files, and signs file
 * hashes with them. A key comes from generate_key or parse_secret_key_file and then goes to
 * sign_hash, public_key or secret_key_file. The parser and the writer share one set of byte
 * offsets, so a change to the layout reaches both. The parser accepts a key only when its stored
 * checksum, if set, and its public half agree with the rest of it.
 */
#include "vorlane_updater/minisign_sign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "text_lines.hpp"
#include "vorlane_model/crypto/sodium_ready.hpp"
#include "vorlane_model/encoding/base64.hpp"

namespace vorlane_updater::minisign {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace b64 = vorlane_model::encoding;

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::size_t kSaltBytes = 32;
constexpr std::size_t kChecksumBytes = 32;
// "Ed", the KDF name, "B2", salt, two 8-byte KDF limits, key id, key, checksum.
constexpr std::size_t kKdfAt = 2;
// With minisign's 8-byte key id and a 64-byte secret key, the id starts at 6 + 32 + 16 = 54, the
// key at 62 and the checksum at 126, which makes 158 bytes in all.
constexpr std::size_t kKeyIdAt = 6 + kSaltBytes + 16;
constexpr std::size_t kKeyAt = kKeyIdAt + kKeyIdBytes;
constexpr std::size_t kChecksumAt = kKeyAt + kSecretKeyBytes;
constexpr std::size_t kSecretFileBytes = kChecksumAt + kChecksumBytes;

AppError key_invalid() {
  return AppError("sign_key_invalid", "Not an unencrypted minisign secret key (minisign -G -W)");
}

// Unkeyed BLAKE2b, cut to 32 bytes, over "Ed", the key id and the secret key; the order is part of
// the format.
std::array<std::uint8_t, kChecksumBytes> checksum(const SecretKey& key) {
  std::vector<std::uint8_t> input = {'E', 'd'};
  input.insert(input.end(), key.key_id.begin(), key.key_id.end());
  input.insert(input.end(), key.key.begin(), key.key.end());
  std::array<std::uint8_t, kChecksumBytes> sum{};
  crypto_generichash_blake2b(sum.data(), sum.size(), input.data(), input.size(), nullptr, 0);
  return sum;
}

// The public half that libsodium keeps in the secret key must be the one
// its seed gives.
bool consistent(const SecretKey& key) {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> derived{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> full{};
  // The first 32 bytes of the key are its seed. The rebuilt key begins with that same seed, so a
  // difference can only lie in the last 32 bytes, the public half.
  crypto_sign_seed_keypair(derived.data(), full.data(), key.key.data());
  const bool same = std::equal(full.begin(), full.end(), key.key.begin());
  sodium_memzero(full.data(), full.size());
  return same;
}

}  // namespace

PublicKey SecretKey::public_key() const {
  PublicKey out;
  out.key_id = key_id;
  // A libsodium Ed25519 secret key is the seed followed by the public key, so the public half is
  // copied from byte 32 on, not computed.
  std::copy_n(key.begin() + 32, kPublicKeyBytes, out.key.begin());
  return out;
}

SecretKey generate_key() {
  vorlane_model::detail::ensure_sodium_ready();
  SecretKey key;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  // The separate public key is dropped, since the secret key carries it too. The key id is random
  // and not derived from the key.
  crypto_sign_keypair(public_key.data(), key.key.data());
  randombytes_buf(key.key_id.data(), key.key_id.size());
  return key;
}

Result<SecretKey> parse_secret_key_file(std::string_view text) {
  vorlane_model::detail::ensure_sodium_ready();
  const auto lines = exact_lines(text, 2);
  if (!lines || !after_prefix((*lines)[0], kUntrusted)) return fail(key_invalid());
  auto bytes = b64::base64_decode((*lines)[1]);
  // The length is tested before the indexed reads, which keeps them in range. Two zero bytes at
  // kKdfAt mean that no key derivation was used; an encrypted key has others and is refused.
  if (!bytes || bytes->size() != kSecretFileBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd' ||
      (*bytes)[kKdfAt] != 0 || (*bytes)[kKdfAt + 1] != 0) {
    return fail(key_invalid());
  }
  SecretKey key;
  std::copy_n(bytes->begin() + kKeyIdAt, kKeyIdBytes, key.key_id.begin());
  std::copy_n(bytes->begin() + kKeyAt, kSecretKeyBytes, key.key.begin());
  // minisign leaves the checksum of an unencrypted key zero; a written one
  // must match.
  const auto stored = std::span(*bytes).subspan(kChecksumAt, kChecksumBytes);
  const bool unset = std::ranges::all_of(stored, [](std::uint8_t b) { return b == 0; });
  const auto expected = checksum(key);
  const bool sum_ok = unset || std::equal(stored.begin(), stored.end(), expected.begin());
  // `stored` is a view into these bytes, so the checksum has to be compared before they are wiped.
  sodium_memzero(bytes->data(), bytes->size());
  if (!sum_ok || !consistent(key)) return fail(key_invalid());
  return key;
}

std::string secret_key_file(const SecretKey& key) {
  // What is not set below stays zero: the salt, both limits and the KDF name, which
  // parse_secret_key_file requires to be zero.
  std::vector<std::uint8_t> bytes(kSecretFileBytes, 0);
  bytes[0] = 'E';
  bytes[1] = 'd';
  bytes[4] = 'B';
  bytes[5] = '2';
  std::copy(key.key_id.begin(), key.key_id.end(), bytes.begin() + kKeyIdAt);
  // The checksum stays zero, as minisign leaves it for an unencrypted key.
  std::copy(key.key.begin(), key.key.end(), bytes.begin() + kKeyAt);
  std::string text =
      std::string(kUntrusted) + "minisign secret key\n" + b64::base64_encode(bytes) + "\n";
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

Signature sign_hash(const SecretKey& key, const Hash& hash, std::string_view trusted_comment,
                    std::string_view untrusted_comment) {
  vorlane_model::detail::ensure_sodium_ready();
  Signature signature;
  signature.untrusted_comment = untrusted_comment;
  signature.key_id = key.key_id;
  signature.trusted_comment = trusted_comment;
  crypto_sign_detached(signature.signature.data(), nullptr, hash.data(), hash.size(),
                       key.key.data());
  // The second signature covers the first one and the trusted comment behind it, so neither can be
  // swapped alone; it therefore has to come after the first. The untrusted comment is under
  // neither signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
  crypto_sign_detached(signature.global_signature.data(), nullptr, global.data(), global.size(),
                       key.key.data());
  return signature;
}

}  // namespace vorlane_updater::minisign
