#include "vorlane_sign/trust_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <string>

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/sys_result.hpp"
#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_sign/commands.hpp"
#include "vorlane_sign/key_files.hpp"

namespace vorlane_sign {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

bool is_there(const std::filesystem::path& path) {
  return static_cast<bool>(vfs::file_system().lstat(path));
}

Result<vfs::UniqueFd> lock_folder(const std::filesystem::path& folder) {
  if (!is_there(folder)) {
    VORLANE_TRY(vfs::create_folders(folder.parent_path()));
    auto made = vfs::create_private_folder(folder);
    // Another build may have made it meanwhile; the lock below settles who fills it.
    if (!made && !is_there(folder)) return std::unexpected(std::move(made).error());
  }
  VORLANE_ASSIGN_OR_RETURN(auto lock, vfs::as_result(vfs::file_system().open(
                                          folder / ".lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)));
  VORLANE_TRY(vfs::as_result(vfs::file_system().flock(lock.get(), LOCK_EX)));
  return lock;
}

// A key pair whose secret half exists but whose public half an interrupted
// run did not write yet gets it now; a missing pair is made.
Result<void> ensure_key_pair(const std::filesystem::path& stem) {
  if (!is_there(secret_key_path(stem))) return keygen(stem);
  if (is_there(public_key_path(stem))) return {};
  VORLANE_ASSIGN_OR_RETURN(auto key, read_secret_key(secret_key_path(stem)));
  return vfs::write_new_file_durable(public_key_path(stem), key.public_key_base64() + "\n", 0644);
}

Result<void> fill(const std::filesystem::path& folder) {
  const auto document = folder / kFirstDocument;
  // `trust` writes the signature last, so it marks a finished folder; a
  // document without it is signed again (Ed25519 gives the same bytes).
  if (is_there(signature_path(document))) return {};
  const auto root = folder / kRootStem;
  const auto release = folder / kReleaseKeyId;
  VORLANE_TRY(ensure_key_pair(root));
  VORLANE_TRY(ensure_key_pair(release));
  TrustRequest request;
  request.root_key = secret_key_path(root);
  request.revision = 1;
  request.release_keys.emplace_back(std::string(kReleaseKeyId), public_key_path(release));
  request.document = document;
  return trust(request);
}

Result<std::string> read_required(const std::filesystem::path& path, std::size_t limit) {
  if (!is_there(path)) {
    return fail("sign_trust_folder_invalid", "The trust folder lacks " + path.string());
  }
  return vfs::read_bounded(path, limit,
                           AppError("sign_trust_folder_invalid", path.string() + " is too large"));
}

std::string header_text(const std::string& root_key, const std::string& document,
                        const std::string& signature) {
  return "#pragma once\n\n"
         "// Written by vorlane-sign init-trust from the build's trust folder: the\n"
         "// public trust material this build carries, each as standard Base64.\n\n"
         "namespace vorlane_modules::trust::build_settings {\n\n"
         "inline constexpr char kRootKey[] = \"" +
         root_key +
         "\";\n"
         "inline constexpr char kDocument[] = \"" +
         document +
         "\";\n"
         "inline constexpr char kSignature[] = \"" +
         signature +
         "\";\n\n"
         "}  // namespace vorlane_modules::trust::build_settings\n";
}

// The material as the program will apply it; the header is made only from
// material that passes.
Result<std::string> checked_header(const std::filesystem::path& folder) {
  const auto document_path = folder / kFirstDocument;
  VORLANE_ASSIGN_OR_RETURN(auto root_key, read_public_key(public_key_path(folder / kRootStem)));
  VORLANE_ASSIGN_OR_RETURN(
      auto document, read_required(document_path, vorlane_modules::trust::kMaxTrustDocumentBytes));
  VORLANE_ASSIGN_OR_RETURN(auto signature_line, read_required(signature_path(document_path), 256));
  if (signature_line.ends_with('\n')) signature_line.pop_back();
  const auto root_bytes = vorlane_model::encoding::base64_decode(root_key);
  const auto signature = vorlane_model::encoding::base64_decode(signature_line);
  if (!root_bytes || !signature) {
    return fail("sign_trust_folder_invalid", "The trust folder's signature is not Base64");
  }
  VORLANE_ASSIGN_OR_RETURN(auto store, vorlane_modules::trust::TrustStore::production(*root_bytes));
  VORLANE_TRY(store.apply_document(document, *signature));
  return header_text(root_key, vorlane_model::encoding::base64_encode(document), signature_line);
}

}  // namespace

Result<void> init_trust(const std::filesystem::path& folder, const std::filesystem::path& header) {
  VORLANE_ASSIGN_OR_RETURN(auto lock, lock_folder(folder));
  VORLANE_TRY(fill(folder));
  VORLANE_ASSIGN_OR_RETURN(auto text, checked_header(folder));
  auto current = vfs::read_bounded(header, text.size() + 1, AppError("", ""));
  if (current && *current == text) return {};
  VORLANE_TRY(vfs::create_folders(header.parent_path()));
  return vfs::write_file_durable(header, text);
}

}  // namespace vorlane_sign
