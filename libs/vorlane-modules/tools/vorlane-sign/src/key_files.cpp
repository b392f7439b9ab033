#include "vorlane_sign/key_files.hpp"

#include <sodium.h>

#include <cstring>

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_modules/trust/ed25519.hpp"

namespace vorlane_sign {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_modules::trust::SigningKey;

namespace {

constexpr std::string_view kSeedPrefix = "ed25519-seed:";
// Far more than either key line needs; anything larger is not a key file.
constexpr std::size_t kMaxKeyFileBytes = 256;

AppError key_invalid(const std::filesystem::path& path) {
  return AppError("sign_key_invalid", "Not a key file of vorlane-sign: " + path.string());
}

Result<void> refuse_existing(const std::filesystem::path& path) {
  if (vfs::file_system().lstat(path)) {
    return fail("sign_file_exists", "Refusing to replace an existing key file: " + path.string());
  }
  return {};
}

}  // namespace

std::filesystem::path secret_key_path(const std::filesystem::path& stem) {
  std::filesystem::path path = stem;
  return path += ".key";
}

std::filesystem::path public_key_path(const std::filesystem::path& stem) {
  std::filesystem::path path = stem;
  return path += ".pub";
}

Result<SigningKey> write_key_pair(const std::filesystem::path& stem) {
  VORLANE_TRY(refuse_existing(secret_key_path(stem)));
  VORLANE_TRY(refuse_existing(public_key_path(stem)));
  SigningKey key = SigningKey::generate();
  std::string secret =
      std::string(kSeedPrefix) + vorlane_model::encoding::base64_encode(key.seed()) + "\n";
  auto written = vfs::write_new_file_durable(secret_key_path(stem), secret, 0600);
  sodium_memzero(secret.data(), secret.size());
  VORLANE_TRY(std::move(written));
  VORLANE_TRY(
      vfs::write_new_file_durable(public_key_path(stem), key.public_key_base64() + "\n", 0644));
  return key;
}

Result<std::string> read_line_file(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto text, vfs::read_bounded(path, kMaxKeyFileBytes, key_invalid(path)));
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

Result<SigningKey> read_secret_key(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto text, read_line_file(path));
  std::optional<std::vector<std::uint8_t>> seed;
  if (text.starts_with(kSeedPrefix)) {
    seed =
        vorlane_model::encoding::base64_decode(std::string_view(text).substr(kSeedPrefix.size()));
  }
  sodium_memzero(text.data(), text.size());
  if (!seed || seed->size() != vorlane_modules::trust::kSeedBytes) return fail(key_invalid(path));
  SigningKey key(std::span<const std::uint8_t, vorlane_modules::trust::kSeedBytes>(seed->data(),
                                                                                   seed->size()));
  sodium_memzero(seed->data(), seed->size());
  return key;
}

Result<std::string> read_public_key(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto text, read_line_file(path));
  const auto bytes = vorlane_model::encoding::base64_decode(text);
  if (!bytes) return fail(key_invalid(path));
  VORLANE_TRY(vorlane_modules::trust::public_key(*bytes));
  return text;
}

}  // namespace vorlane_sign
