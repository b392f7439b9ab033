#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_updater/minisign_key.hpp"

namespace vorlane_updater::minisign {

// A signature file is at most this long.
inline constexpr std::size_t kMaxSignatureFileBytes = 4096;

// One minisign signature in the prehashed form ("ED": Ed25519 over the
// BLAKE2b-512 of the file), with its trusted comment and the global
// signature over the file signature and that comment.
struct Signature {
  std::string untrusted_comment;
  KeyId key_id{};
  std::array<std::uint8_t, kSignatureBytes> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, kSignatureBytes> global_signature{};

  friend bool operator==(const Signature&, const Signature&) = default;
};

// Reads a signature file: four lines ("untrusted comment: ...", the
// signature's Base64, "trusted comment: ...", the global signature's
// Base64), at most kMaxSignatureFileBytes. The legacy form that signs the
// file itself ("Ed") is refused: only the streamed hash is ever verified.
// Any refusal is signature_error().
[[nodiscard]] vorlane_model::error::Result<Signature> parse_signature_file(std::string_view text);

// The endpoint's form: the Base64 of a whole signature file.
[[nodiscard]] vorlane_model::error::Result<Signature> parse_signature_text(std::string_view base64);

// The file minisign writes for `signature`.
[[nodiscard]] std::string signature_file(const Signature& signature);

}  // namespace vorlane_updater::minisign
