/*
 * Verifies a module archive on a single open descriptor: preflight of the zip structure,
 * extraction of the manifest and its signature, signature check, manifest checks, per-file checks,
 * and last a digest of the whole archive. A failing step returns at once, so a VerifiedPackage
 * exists only when all of them passed. The manifest stays raw bytes until its signature is
 * accepted. The descriptor moves into the result, so later reads use the file that was checked
 * even if the path has since been replaced.
 */
#include "vorlane_modules/package/verify_package.hpp"

#include "package/package_checks.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_modules/json/parse.hpp"
#include "vorlane_modules/package/digest.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"
#include "vorlane_modules/package/small_entry.hpp"
#include "vorlane_modules/package/verify_files.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules/zip/zip_reader.hpp"

namespace vorlane_modules::package {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::fs::UniqueFd;
using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_module_contracts::manifest::ModuleManifestV1;

namespace {

Result<void> rewind(int file) {
  if (auto at_start = vorlane_model::fs::file_system().seek(file, 0); !at_start)
    return fail(AppError::from_errno(at_start.error()));
  return {};
}

Result<Digest> archive_digest(int file) {
  // The zip reads before this use the same descriptor and may have left its offset elsewhere,
  // while the digest has to cover the archive from byte 0.
  if (auto at_start = rewind(file); !at_start) return fail(std::move(at_start).error());
  return digest_open_file(file, kMaxArchiveBytes);
}

// Everything the signed manifest promises, judged only after the signature.
Result<ModuleManifestV1> trusted_manifest(const std::string& bytes,
                                          const CoreCapabilities& capabilities) {
  auto manifest = json::parse<ModuleManifestV1>(bytes);
  if (!manifest) return manifest;
  if (auto valid = check_trusted_manifest(*manifest, capabilities); !valid) {
    return fail(std::move(valid).error());
  }
  return manifest;
}

}  // namespace

Result<VerifiedPackage> verify_package(const std::filesystem::path& path,
                                       const trust::TrustStore& trust,
                                       const CoreCapabilities& capabilities) {
  VORLANE_ASSIGN_OR_RETURN(auto file, vorlane_model::fs::open_read(path));
  // Borrowed from `file`, which must stay the owner until the return statement moves it out.
  const int fd = file.get();
  VORLANE_ASSIGN_OR_RETURN(const auto entries, preflight_zip(fd));
  VORLANE_ASSIGN_OR_RETURN(const auto archive, open_package_reader(fd, entries));
  VORLANE_ASSIGN_OR_RETURN(auto manifest_bytes,
                           small_entry(archive, "module.json", kMaxManifestBytes));
  VORLANE_ASSIGN_OR_RETURN(auto signature_bytes,
                           small_entry(archive, "module.sig", kMaxSignatureBytes));
  // The signature is checked over the bytes as stored, not over a re-serialized manifest, so even
  // a change of whitespace counts.
  VORLANE_ASSIGN_OR_RETURN(
      auto signer, trust.verify_release(trust::kModuleTag, manifest_bytes, signature_bytes));
  VORLANE_ASSIGN_OR_RETURN(auto manifest, trusted_manifest(manifest_bytes, capabilities));
  VORLANE_TRY(verify_files(archive, manifest.files));
  VORLANE_ASSIGN_OR_RETURN(const auto whole, archive_digest(fd));
  VORLANE_TRY(trust.check_artifact(whole.sha256));
  VORLANE_TRY(rewind(fd));
  // The manifest lies inside the archive and cannot carry the archive's own hash, so the reference
  // is completed with the computed one.
  auto module_ref = manifest.module_ref(whole.sha256);
  return VerifiedPackage{std::move(manifest),        std::move(manifest_bytes),
                         std::move(signature_bytes), std::move(module_ref),
                         std::move(signer),          std::move(file)};
}

}  // namespace vorlane_modules::package
