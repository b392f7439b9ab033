/*
 * Turns the bytes of a catalog and its signature file into a VerifiedModuleCatalog or an error.
 * The signature is checked over the raw bytes before the JSON is parsed, so content that fails the
 * check does not reach the parser. The hash of those same bytes and the revision are then compared
 * with the previous catalog, if there is one, and the entries are checked last, so an outdated
 * catalog is reported as stale even when its entries are also bad.
 */
#include <set>
#include <string>
#include <tuple>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/url/direct_https.hpp"
#include "vorlane_modules/catalog/verified_module_catalog.hpp"
#include "vorlane_modules/json/parse.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"

namespace vorlane_modules::catalog {
namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::semver::Version;

using ReleaseTriple = std::tuple<ModuleId, Version, std::string>;

// An entry states id, version and target twice, in its reference and in its manifest, and both
// must agree. The size bounds shut out an empty archive as well as one above the package limit.
bool consistent(const CatalogEntry& entry) {
  const auto& ref = entry.module_ref;
  const auto& manifest = entry.manifest;
  return ref.id == manifest.module_id && ref.version == manifest.version &&
         ref.target == manifest.target && manifest.manifest_version == 1 &&
         vorlane_model::encoding::is_hex_lower(ref.archive_sha256, 64) &&
         entry.archive_bytes >= 1 && entry.archive_bytes <= package::kMaxArchiveBytes;
}

Result<void> check_entry(const CatalogEntry& entry, std::set<ReleaseTriple>& seen) {
  if (!consistent(entry)) {
    return fail("module_catalog_entry_invalid", "Некорректная ссылка релиза в каталоге");
  }
  const auto& ref = entry.module_ref;
  // emplace yields false for a triple already present. One version may appear once for each
  // target, while two archives with different hashes for the same triple still conflict.
  if (!seen.emplace(ref.id, ref.version, ref.target).second) {
    return fail("module_version_conflict", "Релиз повторяется в каталоге");
  }
  const auto url = vorlane_model::url::parse(entry.url);
  if (!url) return fail("module_catalog_url_invalid", "Некорректный адрес релиза");
  if (!vorlane_model::url::direct_https(*url)) {
    return fail("module_catalog_url_invalid",
                "Релиз должен иметь публичный HTTPS-адрес без credentials");
  }
  return {};
}

Result<void> check_against(const ModuleCatalogSnapshot& snapshot, std::string_view sha256,
                           const PreviousCatalog& previous) {
  // With a previous revision of 7, revision 6 is stale, 7 passes only with the same hash, and 8
  // passes with any hash. Loading the current catalog again is thus no error.
  if (snapshot.revision < previous.revision) {
    return fail("module_catalog_stale", "Каталог модулей устарел");
  }
  if (snapshot.revision == previous.revision && sha256 != previous.sha256) {
    return fail("module_catalog_conflict", "Одна ревизия каталога имеет разное содержимое");
  }
  return {};
}

Result<void> check_document(const ModuleCatalogSnapshot& snapshot) {
  // The count is tested before the loop so that an overlong list costs no entry checks. An empty
  // list is valid.
  if (snapshot.revision == 0 || snapshot.entries.size() > kMaxCatalogEntries) {
    return fail("module_catalog_invalid", "Недопустимая ревизия или число релизов");
  }
  std::set<ReleaseTriple> seen;
  for (const auto& entry : snapshot.entries) VORLANE_TRY(check_entry(entry, seen));
  return {};
}

}  // namespace

Result<VerifiedModuleCatalog> verify_catalog_with_policy(
    std::string_view catalog, std::string_view signature_file, const trust::TrustStore& trust,
    const std::optional<PreviousCatalog>& previous) {
  if (catalog.size() > kMaxCatalogBytes) {
    return fail("module_catalog_oversize", "Каталог модулей слишком велик");
  }
  VORLANE_TRY(trust.verify_release(trust::kCatalogTag, catalog, signature_file));
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, json::parse<ModuleCatalogSnapshot>(catalog));
  // Taken over the bytes as received, so a change in whitespace alone counts as different content
  // under the same revision.
  auto sha256 = vorlane_model::crypto::sha256_hex(catalog);
  if (previous) VORLANE_TRY(check_against(snapshot, sha256, *previous));
  VORLANE_TRY(check_document(snapshot));
  return VerifiedModuleCatalog{std::move(snapshot), std::move(sha256)};
}

}  // namespace vorlane_modules::catalog
