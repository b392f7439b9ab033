#include <chrono>
#include <optional>
#include <string>

#include "vorlane_http/client.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/catalog/catalog_limits.hpp"
#include "vorlane_modules/catalog/fetch_small.hpp"
#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/json/parse.hpp"

namespace vorlane_modules::installer {
namespace {

using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;

constexpr std::chrono::seconds kRequestTimeLimit{15};

// What the stored catalog says about itself. Bytes that no longer read
// (written by a damaged disk or an older build) compare against nothing:
// the new catalog is then judged as a first refresh would judge it.
std::optional<catalog::PreviousCatalog> previous_of(
    const std::optional<registry::StoredCatalog>& stored) {
  if (!stored) return std::nullopt;
  auto snapshot = json::parse<ModuleCatalogSnapshot>(stored->bytes);
  if (!snapshot) return std::nullopt;
  return catalog::PreviousCatalog{vorlane_model::crypto::sha256_hex(stored->bytes),
                                  snapshot->revision};
}

}  // namespace

Result<catalog::VerifiedModuleCatalog> ModuleManager::fetch_catalog(
    std::string_view url, std::string_view signature_url, const CancelToken& cancel,
    vorlane_http::ClientOptions defaults) const {
  defaults.redirect_policy.reset();
  defaults.time_outs.total = kRequestTimeLimit;
  auto client = vorlane_http::Client::create(std::move(defaults));
  if (!client) {
    return std::unexpected(
        error("module_catalog_download_failed", "Не удалось создать загрузчик каталога"));
  }
  VORLANE_ASSIGN_OR_RETURN(std::string document,
                           catalog::fetch_small(*client, url, catalog::kMaxCatalogBytes, cancel));
  VORLANE_ASSIGN_OR_RETURN(
      std::string signature,
      catalog::fetch_small(*client, signature_url, catalog::kMaxCatalogSignatureBytes, cancel));
  return accept_catalog(document, signature);
}

Result<catalog::VerifiedModuleCatalog> ModuleManager::accept_catalog(
    std::string_view catalog, std::string_view signature,
    std::chrono::milliseconds lock_wait) const {
  // Nothing cancels a refresh, so its wait ends by a time limit instead.
  const std::optional<OperationGuard> held = operation_lock_.acquire_within(lock_wait);
  if (!held) {
    return std::unexpected(
        error("module_operation_active", "Дождитесь завершения операции модулей"));
  }
  VORLANE_ASSIGN_OR_RETURN(auto stored, db()->catalog_bytes());
  const auto trust = trusted()->clone();
  VORLANE_ASSIGN_OR_RETURN(auto verified, catalog::verify_catalog_with_policy(
                                              catalog, signature, trust, previous_of(stored)));
  VORLANE_TRY(db()->save_catalog(catalog, signature));
  return verified;
}

}  // namespace vorlane_modules::installer
