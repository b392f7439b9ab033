#include <sodium.h>

#include <chrono>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_sign/commands.hpp"
#include "vorlane_updater/minisign_sign.hpp"
#include "vorlane_updater/minisign_verify.hpp"

namespace vorlane_sign {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
namespace vfs = vorlane_model::fs;
namespace minisign_ns = vorlane_updater::minisign;

namespace {

// Far more than a key file holds.
constexpr std::size_t kMaxKeyFileBytes = 1024;

std::filesystem::path minisig_path(const std::filesystem::path& file) {
  std::filesystem::path path = file;
  return path += ".minisig";
}

// What minisign itself writes when no comment is given.
std::string default_comment(const std::filesystem::path& file) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return "timestamp:" + std::to_string(now.count()) + "\tfile:" + file.filename().string() +
         "\thashed";
}

}  // namespace

Result<void> minisign(const MinisignRequest& request) {
  const AppError key_too_large("sign_key_invalid", "Not a minisign secret key file");
  VORLANE_ASSIGN_OR_RETURN(auto text,
                           vfs::read_bounded(request.key, kMaxKeyFileBytes, key_too_large));
  auto key = minisign_ns::parse_secret_key_file(text);
  sodium_memzero(text.data(), text.size());
  VORLANE_TRY(key);
  auto hash = minisign_ns::hash_file(request.file, kMaxArtifactBytes);
  if (!hash && hash.error().code == "core_signature_invalid") {
    return vorlane_model::error::fail(
        "sign_file_too_large", "The artefact is larger than 2 GiB: " + request.file.string());
  }
  VORLANE_TRY(hash);
  const auto signature = minisign_ns::sign_hash(
      *key, *hash, request.trusted_comment.value_or(default_comment(request.file)));
  sodium_memzero(key->key.data(), key->key.size());
  return vfs::write_file_durable(minisig_path(request.file),
                                 minisign_ns::signature_file(signature));
}

}  // namespace vorlane_sign
