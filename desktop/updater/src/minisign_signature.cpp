/*
 * Converts minisign signatures between their four-line text and the Signature struct, in both
 * directions. The lines are the untrusted comment, the signature with its key id, the trusted
 * comment and the global signature. Parsing checks the form alone; whether the signatures hold is
 * decided by the verifying functions. Each refusal gives the same signature_error.
 */
#include "vorlane_updater/minisign_signature.hpp"

#include <algorithm>

#include "text_lines.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_updater/updater_error.hpp"

namespace vorlane_updater::minisign {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace b64 = vorlane_model::encoding;

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// "ED": the prehashed form. "Ed" (the file itself signed) is never taken.
constexpr std::uint8_t kPrehashed[] = {'E', 'D'};
// With an 8-byte key id and a 64-byte signature this is 2 + 8 + 64 = 74 bytes before Base64.
constexpr std::size_t kSignatureLineBytes = 2 + kKeyIdBytes + kSignatureBytes;

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<Signature> parse_signature_file(std::string_view text) {
  if (text.size() > kMaxSignatureFileBytes) return fail(signature_error());
  const auto lines = exact_lines(text, 4);
  if (!lines) return fail(signature_error());
  const auto untrusted = after_prefix((*lines)[0], kUntrusted);
  const auto trusted = after_prefix((*lines)[2], kTrusted);
  const auto line = b64::base64_decode((*lines)[1]);
  const auto global = b64::base64_decode((*lines)[3]);
  // The order matters: the optionals are tested before they are read, and the line's length before
  // std::equal reads its first two bytes.
  if (!untrusted || !trusted || !line || !global || line->size() != kSignatureLineBytes ||
      !std::equal(kPrehashed, kPrehashed + 2, line->begin()) || global->size() != kSignatureBytes) {
    return fail(signature_error());
  }
  Signature signature;
  signature.untrusted_comment = *untrusted;
  std::copy_n(line->begin() + 2, kKeyIdBytes, signature.key_id.begin());
  std::copy_n(line->begin() + 2 + kKeyIdBytes, kSignatureBytes, signature.signature.begin());
  signature.trusted_comment = *trusted;
  std::copy_n(global->begin(), kSignatureBytes, signature.global_signature.begin());
  return signature;
}

// The size is rounded up to whole groups of three: a limit of 10 bytes would allow 12 / 3 * 4 = 16
// characters. Those can hold up to 12 bytes, so parse_signature_file still tests the decoded size.
Result<Signature> parse_signature_text(std::string_view base64) {
  // Base64 of the largest file takes 4/3 of its bytes.
  if (base64.size() > (kMaxSignatureFileBytes + 2) / 3 * 4) return fail(signature_error());
  const auto file = b64::base64_decode(base64);
  if (!file) return fail(signature_error());
  return parse_signature_file(as_text(*file));
}

// The comments are written as they are, so each has to be a single line: parse_signature_file
// refuses a text that has more than four.
std::string signature_file(const Signature& signature) {
  std::vector<std::uint8_t> line(kPrehashed, kPrehashed + 2);
  line.insert(line.end(), signature.key_id.begin(), signature.key_id.end());
  line.insert(line.end(), signature.signature.begin(), signature.signature.end());
  return std::string(kUntrusted) + signature.untrusted_comment + "\n" + b64::base64_encode(line) +
         "\n" + std::string(kTrusted) + signature.trusted_comment + "\n" +
         b64::base64_encode(signature.global_signature) + "\n";
}

}  // namespace vorlane_updater::minisign
