/*
 * Checks the authentication code of a WinZip AES entry against a password without decrypting the
 * data. aes_entry_authentic reads the raw bytes in steps and feeds them to RawEntry, which keys
 * the MAC once the salt is complete, runs the ciphertext through it and compares the codes at the
 * end. False stands for a wrong password as well as for altered or cut data; an error comes from
 * opening the entry or from still_open.
 */
#include "aes_authentication.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "staging_steps.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_model/error/try.hpp"
#include "zip_archive.hpp"

namespace vorlane_desktop::import_sources::detail {
namespace {

using vorlane_model::error::Result;

constexpr std::size_t kCheckBytes = 2;  // password check after the salt
constexpr std::size_t kCodeBytes = 10;  // authentication code at the end
constexpr int kKeyRounds = 1'000;       // PBKDF2-HMAC-SHA1, as WinZip fixes it

// Whatever is not AES-128 or AES-192 counts as AES-256, so the caller must pass an AES method.
std::size_t key_bytes(std::uint16_t method) {
  switch (method) {
    case ZIP_EM_AES_128:
      return 16;
    case ZIP_EM_AES_192:
      return 24;
    default:
      return 32;
  }
}

struct MacRelease {
  void operator()(EVP_MAC_CTX* mac) const { EVP_MAC_CTX_free(mac); }
};
using Mac = std::unique_ptr<EVP_MAC_CTX, MacRelease>;

// The HMAC-SHA1 keyed by the second part of the key derived from the
// password and the entry's salt.
Mac start_mac(const std::string& password, std::span<const unsigned char> salt,
              std::size_t key_length) {
  // Holds the encryption key, the MAC key and the check bytes in a row. For AES-256 that is 32 +
  // 32 + 2 = 66 bytes, and the MAC key starts at byte 32.
  std::vector<unsigned char> derived(2 * key_length + kCheckBytes);
  const bool made = PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                                           salt.data(), static_cast<int>(salt.size()), kKeyRounds,
                                           static_cast<int>(derived.size()), derived.data()) == 1;
  EVP_MAC* hmac = made ? EVP_MAC_fetch(nullptr, "HMAC", nullptr) : nullptr;
  Mac mac(hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr);
  // The context keeps its own reference to the algorithm, so this one can go; freeing null does
  // nothing.
  EVP_MAC_free(hmac);
  // Four letters and the closing zero; the size 0 below makes OpenSSL measure the string itself.
  std::array<char, 5> digest{"SHA1"};
  const std::array<OSSL_PARAM, 2> params{
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest.data(), 0),
      OSSL_PARAM_construct_end()};
  if (mac && EVP_MAC_init(mac.get(), derived.data() + key_length, key_length, params.data()) != 1)
    mac.reset();
  // Reached on failure too, as nothing above returns early. It must follow EVP_MAC_init, which
  // still reads the key. A null Mac reports the failure.
  OPENSSL_cleanse(derived.data(), derived.size());
  return mac;
}

// The entry's raw bytes split as they arrive: the salt and password check
// first, then the data into the code, and the stored code last.
class RawEntry {
 public:
  // size counts the bytes after the head, data and code together, and must be at least kCodeBytes,
  // or the subtraction in add wraps round. The salt is half as long as the key: 8, 12 or 16 bytes.
  RawEntry(std::size_t key_length, std::uint64_t size) : salt_(key_length / 2), size_(size) {}

  bool add(std::span<const unsigned char> bytes, const std::string& password,
           std::size_t key_length) {
    // Steps may cut the entry anywhere, so the head can fill over several calls.
    const std::size_t head = std::min(bytes.size(), head_left());
    head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
    bytes = bytes.subspan(head);
    // Once mac_ is set, the costly derivation is not repeated. The check bytes are just stepped
    // over; the verdict rests on the code.
    if (!mac_ && head_.size() == salt_ + kCheckBytes)
      mac_ = start_mac(password, std::span(head_).first(salt_), key_length);
    // An AES-256 entry of 128 bytes has a head of 18, leaving 110: bytes 0 to 99 go into the MAC
    // and 100 to 109 are the code.
    const std::uint64_t data_end = size_ - kCodeBytes;
    while (!bytes.empty()) {
      if (position_ < data_end) {
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), data_end - position_));
        if (!mac_ || EVP_MAC_update(mac_.get(), bytes.data(), take) != 1) return false;
        position_ += take;
        bytes = bytes.subspan(take);
      } else {
        code_.push_back(bytes.front());
        ++position_;
        bytes = bytes.subspan(1);
      }
    }
    return true;
  }

  // Finishes the MAC, so call it once, after the last byte was added.
  [[nodiscard]] bool authentic() const {
    if (!mac_ || code_.size() != kCodeBytes) return false;
    std::array<unsigned char, EVP_MAX_MD_SIZE> computed{};
    std::size_t length = 0;
    if (EVP_MAC_final(mac_.get(), computed.data(), &length, computed.size()) != 1) return false;
    // HMAC-SHA1 yields 20 bytes, of which the entry stores the first 10. CRYPTO_memcmp takes the
    // same time wherever the bytes differ.
    return length >= kCodeBytes && CRYPTO_memcmp(computed.data(), code_.data(), kCodeBytes) == 0;
  }

 private:
  [[nodiscard]] std::size_t head_left() const { return salt_ + kCheckBytes - head_.size(); }

  std::size_t salt_;
  std::uint64_t size_;
  std::vector<unsigned char> head_;
  std::vector<unsigned char> code_;
  std::uint64_t position_ = 0;  // past the head
  Mac mac_;
};

}  // namespace

Result<bool> aes_entry_authentic(zip_t* archive, std::uint64_t index,
                                 std::uint16_t encryption_method, std::uint64_t compressed_size,
                                 const std::string& password, const std::atomic<bool>& closed) {
  const std::size_t key_length = key_bytes(encryption_method);
  // Keeps the subtractions that follow from wrapping round; for AES-128 the least size is 8 + 2 +
  // 10 = 20, an entry with no data.
  if (compressed_size < key_length / 2 + kCheckBytes + kCodeBytes) return false;
  RawEntry raw(key_length, compressed_size - key_length / 2 - kCheckBytes);
  // Raw bytes are not decrypted; libzip still puts its CRC check over a
  // stored entry's, which fails only after the last of them.
  ZipEntryFile file(zip_fopen_index(archive, index, ZIP_FL_ENCRYPTED));
  if (!file) return std::unexpected(zip_error(zip_error_code_zip(zip_get_error(archive))));
  std::vector<unsigned char> buffer(kCopyStepBytes);
  std::uint64_t read = 0;
  while (read < compressed_size) {
    // Asked before each read, so closing the source stops a long entry between two steps.
    VORLANE_TRY(still_open(closed));
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    // End of data and a read error both leave the loop; the byte count below then turns a short
    // entry into false.
    if (got <= 0) break;
    read += static_cast<std::uint64_t>(got);
    if (read > compressed_size) return false;
    if (!raw.add(std::span(buffer).first(static_cast<std::size_t>(got)), password, key_length))
      return false;
  }
  return read == compressed_size && raw.authentic();
}

}  // namespace vorlane_desktop::import_sources::detail
