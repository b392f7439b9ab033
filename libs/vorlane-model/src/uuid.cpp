/*
 * Makes, reads and prints UUIDs. New ids start as libsodium random bytes and pass through one
 * helper that stamps the version and variant bits, whether they are drawn singly or from a pool.
 * The two public parsers check the length first and then share one digit reader, which relies on
 * that check to stay inside the 16 bytes.
 */
#include "vorlane_model/id/uuid.hpp"

#include <sodium.h>

#include "vorlane_model/crypto/sodium_ready.hpp"
#include "vorlane_model/encoding/hex.hpp"

namespace vorlane_model::id {

namespace {

// Offsets in the finished 36-character text, used both for parsing and for printing.
constexpr std::size_t kHyphenAt[] = {8, 13, 18, 23};

int hex_value(char c, bool allow_upper) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (allow_upper && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hexadecimal digits, with or without the four hyphens.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated, bool allow_upper) {
  Uuid::Bytes bytes{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_here = hyphenated && (i == kHyphenAt[0] || i == kHyphenAt[1] ||
                                            i == kHyphenAt[2] || i == kHyphenAt[3]);
    if (hyphen_here) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hex_value(text[i], allow_upper);
    if (value < 0) return std::nullopt;
    // The even digit fills the high half and the odd one the low half: "a7" gives 0xA0, then 0xA7.
    bytes[digit / 2] |= static_cast<std::uint8_t>(digit % 2 == 0 ? value << 4 : value);
    ++digit;
  }
  if (digit != 32) return std::nullopt;
  return Uuid(bytes);
}

// Random bytes made a version-4, RFC 4122 variant id.
Uuid version4(Uuid::Bytes bytes) {
  // A random 0xFF becomes 0x4F here, and 0xBF in byte 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

}  // namespace

Uuid Uuid::new_v4() {
  detail::ensure_sodium_ready();
  Bytes bytes;
  randombytes_buf(bytes.data(), bytes.size());
  return version4(bytes);
}

std::string UuidV4Batch::next_text() {
  // used_ indexes the next unspent entry, so a refill happens only once the whole pool has been
  // handed out.
  if (used_ == pool_.size()) {
    detail::ensure_sodium_ready();
    randombytes_buf(pool_.data(), sizeof(pool_));
    used_ = 0;
  }
  return version4(pool_[used_++]).to_string();
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  return parse_digits(text, true, false);
}

std::optional<Uuid> Uuid::parse_any_form(std::string_view text) {
  // Prefix and braces do not combine: after the cut 36 characters remain, too few for the brace
  // test.
  if (text.size() == 45 && text.starts_with("urn:uuid:")) text.remove_prefix(9);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() == 36) return parse_digits(text, true, true);
  if (text.size() == 32) return parse_digits(text, false, true);
  return std::nullopt;
}

std::string Uuid::to_string() const {
  std::string out = encoding::to_hex_lower(bytes_);
  // Ascending order matters, since each offset already counts the hyphens inserted before it.
  for (std::size_t at : kHyphenAt) out.insert(at, 1, '-');
  return out;
}

std::string new_uuid_v4_text() {
  return Uuid::new_v4().to_string();
}

bool is_uuid_v4_text(std::string_view text) {
  auto uuid = Uuid::parse(text);
  return uuid && uuid->version() == 4 && (uuid->bytes()[8] & 0xC0) == 0x80;
}

}  // namespace vorlane_model::id
