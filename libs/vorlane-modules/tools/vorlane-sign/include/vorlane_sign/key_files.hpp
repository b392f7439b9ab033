#pragma once

#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_modules/trust/signing_key.hpp"

namespace vorlane_sign {

// A key pair on disk: `<stem>.key` holds the secret (mode 0600, the line
// "ed25519-seed:" followed by the Base64 of the 32-byte seed), `<stem>.pub`
// the public key as one line of Base64 (44 characters), the form trust
// documents and the build settings carry.
[[nodiscard]] std::filesystem::path secret_key_path(const std::filesystem::path& stem);
[[nodiscard]] std::filesystem::path public_key_path(const std::filesystem::path& stem);

// Makes a new key pair at `stem`; refuses (sign_file_exists) when either
// file is there, so no key is ever replaced.
[[nodiscard]] vorlane_model::error::Result<vorlane_modules::trust::SigningKey> write_key_pair(
    const std::filesystem::path& stem);

// Reads a secret key file; sign_key_invalid when it is not in the form above.
[[nodiscard]] vorlane_model::error::Result<vorlane_modules::trust::SigningKey> read_secret_key(
    const std::filesystem::path& path);

// Reads a public key file and returns its Base64 text, checked to be a
// usable Ed25519 key (the errors of trust::public_key pass through).
[[nodiscard]] vorlane_model::error::Result<std::string> read_public_key(
    const std::filesystem::path& path);

// A small text file written by this tool, without its final line break.
[[nodiscard]] vorlane_model::error::Result<std::string> read_line_file(
    const std::filesystem::path& path);

}  // namespace vorlane_sign
