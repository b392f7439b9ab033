/*
 * Checks that the entrypoint on disk is the file the manifest describes: listed, marked
 * executable, and equal in size and SHA-256. The size is compared before the digest, so a file of
 * the wrong length is refused without being hashed. Each kind of mismatch gives the same error.
 */
#include "vorlane_module_runtime/process/verify_os_signature.hpp"

#include <algorithm>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_module_runtime::process {

namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

AppError entrypoint_mismatch() {
  return {"worker_entrypoint_invalid", "Entrypoint не совпадает с манифестом"};
}

}  // namespace

Result<void> verify_os_signature(
    const std::filesystem::path& root,
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
    const vorlane_model::import::CancelToken& cancel) {
  VORLANE_TRY(cancel.check());
  const auto listed = std::ranges::find(manifest.files, manifest.entrypoint,
                                        &vorlane_module_contracts::manifest::ModuleFile::path);
  if (listed == manifest.files.end() || !listed->executable) return fail(entrypoint_mismatch());
  // The digest is read through the descriptor opened here, so replacing the path in the meantime
  // cannot swap the file being hashed.
  VORLANE_ASSIGN_OR_RETURN(
      auto file, vorlane_model::fs::open_regular_no_follow(
                     root / manifest.entrypoint, {entrypoint_mismatch(), entrypoint_mismatch()}));
  if (file.size != listed->bytes) return fail(entrypoint_mismatch());
  VORLANE_ASSIGN_OR_RETURN(const auto digest, vorlane_model::fs::fd_sha256(file.fd.get(), &cancel));
  if (digest != listed->sha256) return fail(entrypoint_mismatch());
  return {};
}

}  // namespace vorlane_module_runtime::process
