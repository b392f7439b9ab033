#include "vorlane_sign/commands.hpp"

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_modules/catalog/catalog_limits.hpp"
#include "vorlane_modules/json/parse.hpp"
#include "vorlane_modules/package/small_entry.hpp"
#include "vorlane_modules/package/write_signed_package.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_sign/key_files.hpp"
#include "vorlane_sign/payload_folder.hpp"

namespace vorlane_sign {

namespace vfs = vorlane_model::fs;
namespace trust_ns = vorlane_modules::trust;
using vorlane_model::error::AppError;
using vorlane_model::error::Result;

namespace {

// The largest Core release descriptor; a package's module.json has the
// package reader's own limit.
constexpr std::size_t kMaxDescriptorBytes = 1'048'576;
using vorlane_modules::package::kMaxManifestBytes;

AppError too_large(const std::filesystem::path& path, std::size_t limit) {
  return AppError("sign_input_oversize",
                  path.string() + " is larger than " + std::to_string(limit) + " bytes");
}

Result<void> add_keys(const std::vector<std::pair<std::string, std::filesystem::path>>& keys,
                      bool validation, trust_ns::TrustDocument& document) {
  for (const auto& [key_id, file] : keys) {
    VORLANE_ASSIGN_OR_RETURN(auto public_key, read_public_key(file));
    document.keys[key_id] = trust_ns::ReleaseKey{std::move(public_key), validation};
  }
  return {};
}

Result<trust_ns::TrustDocument> document_of(const TrustRequest& request) {
  trust_ns::TrustDocument document;
  document.revision = request.revision;
  VORLANE_TRY(add_keys(request.release_keys, false, document));
  VORLANE_TRY(add_keys(request.validation_keys, true, document));
  document.revoked_keys.insert(request.revoked_keys.begin(), request.revoked_keys.end());
  document.revoked_artifacts.insert(request.revoked_artifacts.begin(),
                                    request.revoked_artifacts.end());
  return document;
}

}  // namespace

std::filesystem::path signature_path(const std::filesystem::path& file) {
  std::filesystem::path path = file;
  return path += ".sig";
}

Result<void> keygen(const std::filesystem::path& stem) {
  VORLANE_TRY(write_key_pair(stem));
  return {};
}

Result<void> trust(const TrustRequest& request) {
  VORLANE_ASSIGN_OR_RETURN(auto root, read_secret_key(request.root_key));
  VORLANE_ASSIGN_OR_RETURN(auto document, document_of(request));
  const std::string bytes = vorlane_model::json::to_compact(document);
  const auto signature = root.sign(trust_ns::kTrustTag, bytes);
  VORLANE_ASSIGN_OR_RETURN(auto store, trust_ns::TrustStore::production(root.public_key()));
  VORLANE_TRY(store.apply_document(bytes, signature));
  VORLANE_TRY(vfs::write_file_durable(request.document, bytes));
  return vfs::write_file_durable(signature_path(request.document),
                                 vorlane_model::encoding::base64_encode(signature) + "\n");
}

Result<void> pack(const PackRequest& request) {
  VORLANE_ASSIGN_OR_RETURN(auto key, read_secret_key(request.key));
  VORLANE_ASSIGN_OR_RETURN(auto text,
                           vfs::read_bounded(request.manifest, kMaxManifestBytes,
                                             too_large(request.manifest, kMaxManifestBytes)));
  VORLANE_ASSIGN_OR_RETURN(
      auto manifest,
      vorlane_modules::json::parse<vorlane_module_contracts::manifest::ModuleManifestV1>(text));
  VORLANE_ASSIGN_OR_RETURN(auto payload, list_payload(request.payload));
  return vorlane_modules::package::write_signed_package(request.out, std::move(manifest), payload,
                                                        key, request.key_id);
}

Result<void> sign(const SignRequest& request) {
  const bool catalog = request.kind == SignedKind::catalog;
  const std::size_t limit =
      catalog ? vorlane_modules::catalog::kMaxCatalogBytes : kMaxDescriptorBytes;
  VORLANE_ASSIGN_OR_RETURN(auto key, read_secret_key(request.key));
  VORLANE_ASSIGN_OR_RETURN(auto bytes,
                           vfs::read_bounded(request.file, limit, too_large(request.file, limit)));
  if (catalog) {
    VORLANE_TRY(
        vorlane_modules::json::parse<vorlane_module_contracts::manifest::ModuleCatalogSnapshot>(
            bytes));
  } else {
    VORLANE_TRY(vorlane_modules::json::parse<vorlane_model::json::Value>(bytes));
  }
  const auto tag = catalog ? trust_ns::kCatalogTag : trust_ns::kCoreTag;
  return vfs::write_file_durable(signature_path(request.file),
                                 key.signature_file(request.key_id, tag, bytes));
}

}  // namespace vorlane_sign
