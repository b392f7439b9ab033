#include "vorlane_updater/minisign_key.hpp"

#include <algorithm>
#include <cstdio>

#include "text_lines.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_updater/updater_error.hpp"

namespace vorlane_updater::minisign {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::uint8_t kEd[] = {'E', 'd'};
constexpr std::size_t kKeyLineBytes = 2 + kKeyIdBytes + kPublicKeyBytes;
// Far more than any public key file or its Base64.
constexpr std::size_t kMaxKeyText = 1024;

}  // namespace

Result<PublicKey> parse_public_key_file(std::string_view text) {
  if (text.size() > kMaxKeyText) return fail(unconfigured_error());
  const auto lines = exact_lines(text, 2);
  if (!lines || !after_prefix((*lines)[0], kUntrusted)) return fail(unconfigured_error());
  const auto bytes = vorlane_model::encoding::base64_decode((*lines)[1]);
  if (!bytes || bytes->size() != kKeyLineBytes || !std::equal(kEd, kEd + 2, bytes->begin())) {
    return fail(unconfigured_error());
  }
  PublicKey key;
  std::copy_n(bytes->begin() + 2, kKeyIdBytes, key.key_id.begin());
  std::copy_n(bytes->begin() + 2 + kKeyIdBytes, kPublicKeyBytes, key.key.begin());
  return key;
}

Result<PublicKey> parse_public_key_setting(std::string_view base64) {
  if (base64.size() > kMaxKeyText) return fail(unconfigured_error());
  const auto file = vorlane_model::encoding::base64_decode(base64);
  if (!file) return fail(unconfigured_error());
  return parse_public_key_file(
      std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

std::string public_key_file(const PublicKey& key) {
  std::vector<std::uint8_t> line(kEd, kEd + 2);
  line.insert(line.end(), key.key_id.begin(), key.key_id.end());
  line.insert(line.end(), key.key.begin(), key.key.end());
  return std::string(kUntrusted) + "minisign public key " + key_id_text(key.key_id) + "\n" +
         vorlane_model::encoding::base64_encode(line) + "\n";
}

// As minisign prints it: the little-endian number in upper-case hexadecimal
// without leading zeros, so a key file written here is byte for byte the one
// minisign writes (one key in sixteen has a leading zero digit).
std::string key_id_text(const KeyId& key_id) {
  std::string text;
  char digits[3];
  for (auto at = key_id.rbegin(); at != key_id.rend(); ++at) {
    std::snprintf(digits, sizeof digits, "%02X", *at);
    text += digits;
  }
  const auto first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

}  // namespace vorlane_updater::minisign
