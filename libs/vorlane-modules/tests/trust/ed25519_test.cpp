/*
 * Checks Ed25519 key parsing, strict verification, signing and the framing of signed messages
 * against fixed byte vectors. Hex constants become bytes, public_key turns those into a key or an
 * error, and verify_strict takes that key with a signature and the exact message. The verification
 * tests pass raw messages without a domain tag, and the tagged form is checked on its own through
 * message.
 */
#include "vorlane_modules/trust/ed25519.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "test_bytes.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_modules::trust {
namespace {

using testing::hex_bytes;
using testing::with_s_plus_order;

// RFC 8032, section 7.1, TEST 1: the empty message.
constexpr std::string_view kRfcSeed =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view kRfcPublicKey =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr std::string_view kRfcSignature =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
    "1cf9b46bd25bf5f0595bbe24655141438e7a100b";

// The span is built from a bare pointer and does not check the vector's length, so `bytes` must
// hold at least kSignatureBytes and should outlive the use of the result.
Signature as_signature(const std::vector<std::uint8_t>& bytes) {
  return std::span<const std::uint8_t, kSignatureBytes>(bytes.data(), kSignatureBytes);
}

TEST(Ed25519Test, VerifiesTheRfc8032Vector) {
  auto key = public_key(hex_bytes(kRfcPublicKey));
  ASSERT_TRUE(key) << key.error().text();
  auto signature = hex_bytes(kRfcSignature);
  EXPECT_TRUE(verify_strict(*key, as_signature(signature), ""));
  EXPECT_FALSE(verify_strict(*key, as_signature(signature), "x"));
  // Byte 10 lies in R, the first 32 of the 64 bytes. S stays in range, so the refusal has to come
  // from the verification itself and not from the range check on S.
  signature[10] ^= 0x01;
  EXPECT_FALSE(verify_strict(*key, as_signature(signature), ""));
}

TEST(Ed25519Test, TestSignerReproducesTheRfc8032Vector) {
  auto seed = hex_bytes(kRfcSeed);
  vorlane_modules_testing::TestKey signer(std::span<const std::uint8_t, 32>(seed.data(), 32));
  EXPECT_EQ(std::vector<std::uint8_t>(signer.public_key().begin(), signer.public_key().end()),
            hex_bytes(kRfcPublicKey));
  // The RFC signature covers an empty message, so an empty tag must not add its zero byte: with it
  // the signer would sign one byte and the result would differ.
  EXPECT_EQ(signer.sign("", ""), hex_bytes(kRfcSignature));
}

TEST(Ed25519Test, RefusesSignatureWithSAboveTheGroupOrder) {
  // The base point has the group order, so adding that order to S leaves the verification equation
  // true. Only an explicit range check on S can refuse this second form of a valid signature.
  auto signature = with_s_plus_order(hex_bytes(kRfcSignature));
  ASSERT_NE(signature, hex_bytes(kRfcSignature));
  auto key = public_key(hex_bytes(kRfcPublicKey));
  ASSERT_TRUE(key);
  EXPECT_FALSE(verify_strict(*key, as_signature(signature), ""));
}

TEST(Ed25519Test, MessageIsTheTagItsZeroByteAndThePayload) {
  using namespace std::string_literals;
  // The s suffix keeps the literal's full length; without it the comparison would stop at the zero
  // byte. The escape ends before "a", which is not an octal digit.
  EXPECT_EQ(message(kTrustTag, "ab"), "VORLANE-TRUST/v1\0ab"s);
  EXPECT_EQ(message(kModuleTag, "ab"), "VORLANE-MODULE/v1\0ab"s);
  EXPECT_EQ(message(kCatalogTag, "ab"), "VORLANE-CATALOG/v1\0ab"s);
  EXPECT_EQ(message(kCoreTag, ""), "VORLANE-CORE/v1\0"s);
  // 16 tag bytes, one zero byte and two payload bytes make 19.
  EXPECT_EQ(message(kTrustTag, "ab").size(), 19u);
}

// One key encoding and the message expected for it; the refused rows share a single error code, so
// the message tells them apart.
struct KeyCase {
  std::string_view name;
  std::vector<std::uint8_t> bytes;
  std::string_view message;  // empty: accepted
};

// The first message covers a wrong length, bytes that decode to no point and non-canonical
// encodings. The second is for keys that decode properly but have small order.
constexpr std::string_view kMalformed = "Некорректный публичный ключ";
constexpr std::string_view kSmallOrder = "Недопустимый публичный ключ";

TEST(Ed25519Test, PublicKeyTable) {
  // A key is y in little-endian order with the sign of x in the top bit of the last byte. So p =
  // 2^255 - 19 starts with ed and ends with 7f, p - 1 starts with ec, and "order 8 a" and "order 8
  // b" differ only in 05 against 85.
  const KeyCase cases[] = {
      {"rfc key", hex_bytes(kRfcPublicKey), ""},
      // Not in the prime-order subgroup, but not of small order either.
      {"mixed order", hex_bytes("3b5b475c4b82dd1572799fc546f4c6c03e478c6654aa4c7f945b347ea32af60d"),
       ""},
      {"empty", {}, kMalformed},
      {"31 bytes", std::vector<std::uint8_t>(31, 0x11), kMalformed},
      {"33 bytes",
       [] {
         // A valid key plus one byte: reading just the first 32 bytes would wrongly accept it.
         auto bytes = hex_bytes(kRfcPublicKey);
         bytes.push_back(0);
         return bytes;
       }(),
       kMalformed},
      {"not on the curve",
       hex_bytes("0200000000000000000000000000000000000000000000000000000000000000"), kMalformed},
      {"y = p (non-canonical 0)",
       hex_bytes("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), kMalformed},
      {"y = p + 1 (non-canonical 1)",
       hex_bytes("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), kMalformed},
      {"identity with negative zero x",
       hex_bytes("0100000000000000000000000000000000000000000000000000000000000080"), kMalformed},
      // The eight points of small order, canonically encoded.
      {"identity", hex_bytes("0100000000000000000000000000000000000000000000000000000000000000"),
       kSmallOrder},
      {"order 2", hex_bytes("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
       kSmallOrder},
      {"order 4 +", hex_bytes("0000000000000000000000000000000000000000000000000000000000000000"),
       kSmallOrder},
      {"order 4 -", hex_bytes("0000000000000000000000000000000000000000000000000000000000000080"),
       kSmallOrder},
      {"order 8 a", hex_bytes("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"),
       kSmallOrder},
      {"order 8 b", hex_bytes("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"),
       kSmallOrder},
      {"order 8 c", hex_bytes("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"),
       kSmallOrder},
      {"order 8 d", hex_bytes("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"),
       kSmallOrder},
  };
  for (const auto& row : cases) {
    // A row without a message passes an empty code as well, which stands for acceptance.
    vorlane_testing::expect_refusal(public_key(row.bytes),
                                    row.message.empty() ? "" : "invalid_public_key", row.message,
                                    row.name);
  }
}

}  // namespace
}  // namespace vorlane_modules::trust
