/*
 * Takes a catalog entry from download to a saved registry record. The package in the cache is
 * verified and compared with the entry first, and it is saved together with its signer only after
 * both succeed. The caller's running total spans several entries, so progress is written as a sum
 * over the operation and not per package.
 */
#include "vorlane_modules/download/admit.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/package/verify_package.hpp"

namespace vorlane_modules::download {
namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::CatalogEntry;

Result<void> write_progress(const Admission& admission, std::uint64_t completed) {
  return admission.registry([&](registry::Registry& registry) {
    return registry.progress(admission.operation_id, completed);
  });
}

// The signer of the package at `cache` once it proved to be the entry's.
Result<std::string> verified_signer(const CatalogEntry& entry, const std::filesystem::path& cache,
                                    const Admission& admission) {
  VORLANE_ASSIGN_OR_RETURN(package::VerifiedPackage verified,
                           package::verify_package(cache, admission.trust, admission.capabilities));
  // The manifests are equal exactly when their JSON values are.
  if (verified.module_ref != entry.module_ref || verified.manifest != entry.manifest) {
    return fail("module_catalog_entry_invalid", "Скачанный manifest не соответствует плану");
  }
  return std::move(verified.signer);
}

}  // namespace

Result<void> admit(const CatalogEntry& entry, const std::filesystem::path& cache,
                   const Admission& admission, std::uint64_t& completed) {
  // An unsigned sum that wraps comes out smaller than its starting value. The total is left
  // unchanged in that case.
  if (completed + entry.archive_bytes < completed) {
    return fail("module_oversize", "Переполнен счётчик загрузки");
  }
  // Counted before verification, because the bytes are already in the cache; this also covers a
  // reused package, for which the download reports nothing.
  completed += entry.archive_bytes;
  VORLANE_TRY(write_progress(admission, completed));
  VORLANE_ASSIGN_OR_RETURN(std::string signer, verified_signer(entry, cache, admission));
  return admission.registry(
      [&](registry::Registry& registry) { return registry.save_cached(entry, signer); });
}

Result<void> fetch_and_admit(const CatalogEntry& entry, const DownloadContext& context,
                             const Admission& admission,
                             const vorlane_model::import::CancelToken& cancel,
                             std::uint64_t& completed) {
  // The total itself moves only in admit, so reports during the transfer add to this starting
  // value. With 300 bytes done before and 50 received, 350 is written.
  const std::uint64_t before = completed;
  auto report = [&](std::uint64_t received) {
    return write_progress(admission, before + received);
  };
  VORLANE_ASSIGN_OR_RETURN(std::filesystem::path cache, download(entry, context, cancel, report));
  return admit(entry, cache, admission, completed);
}

}  // namespace vorlane_modules::download
