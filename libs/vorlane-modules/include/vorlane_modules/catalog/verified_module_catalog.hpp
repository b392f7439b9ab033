#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"
#include "vorlane_modules/catalog/catalog_limits.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

namespace vorlane_modules::catalog {

// The catalog accepted before, as a refresh knows it from the stored bytes.
struct PreviousCatalog {
  std::string sha256;  // lower-case hex of the exact bytes
  std::uint64_t revision = 0;
};

// An accepted catalog: its parsed document and the digest of its bytes.
struct VerifiedModuleCatalog {
  vorlane_module_contracts::manifest::ModuleCatalogSnapshot snapshot;
  std::string sha256;  // lower-case hex of the exact bytes

  // How the next refresh describes this catalog.
  [[nodiscard]] PreviousCatalog as_previous() const { return {sha256, snapshot.revision}; }
};

// Accepts `catalog` only when `signature_file` signs it under the catalog
// tag with a release key `trust` accepts, it is strict JSON of the catalog
// record, it does not go back behind `previous` (the same bytes under the
// same revision are accepted again) and every entry is self-consistent with
// a usable address. Nothing of the catalog is read before the signature
// holds. Keeps and writes nothing.
//
// Errors of the trust store and of the strict reader pass through; besides
// them (not retryable, no job id, details null):
//   module_catalog_oversize       "Каталог модулей слишком велик"
//   module_catalog_stale          "Каталог модулей устарел"
//   module_catalog_conflict       "Одна ревизия каталога имеет разное содержимое"
//   module_catalog_invalid        "Недопустимая ревизия или число релизов"
//   module_catalog_entry_invalid  "Некорректная ссылка релиза в каталоге"
//   module_version_conflict       "Релиз повторяется в каталоге"
//   module_catalog_url_invalid    "Некорректный адрес релиза",
//                                 "Релиз должен иметь публичный HTTPS-адрес без credentials"
[[nodiscard]] vorlane_model::error::Result<VerifiedModuleCatalog> verify_catalog_with_policy(
    std::string_view catalog, std::string_view signature_file, const trust::TrustStore& trust,
    const std::optional<PreviousCatalog>& previous);

}  // namespace vorlane_modules::catalog
