#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/catalog/catalog_records.hpp"

namespace vorlane_host::library {

// Keeps one dictionary version from deletion while it lives: the engine's
// version lease, seen from the article reader.
class VersionHold {
 public:
  virtual ~VersionHold() = default;
};

// A registered version's package folder with a lease on it.
struct LeasedFolder {
  std::unique_ptr<VersionHold> lease;
  std::filesystem::path folder;
};

// What `LeaseRegistry::resource` grants: the article's version and a lease.
struct ResourceGrant {
  std::string dictionary_id;
  std::string dictionary_version;
  std::unique_ptr<VersionHold> lease;
};

// What the article reader needs of the open engine: its catalog snapshot
// lock, catalog, package store and lease registry. The engine implements it
// over its shared state; tests implement it over a folder. Safe for use from
// any number of threads. Lock order: the snapshot's read lock may be held
// while a lease is taken, never the other way round.
class ArticleEngine {
 public:
  virtual ~ArticleEngine() = default;

  // Under the snapshot's read lock: the catalog must register the version
  // (else version_unavailable "Версия словаря недоступна"), a version lease
  // is taken (version_unavailable "Версия словаря уже удаляется" while a
  // deletion reserves it), and the package store names its folder.
  [[nodiscard]] virtual vorlane_model::error::Result<LeasedFolder> lease_registered(
      std::string_view dictionary_id, std::string_view dictionary_version) = 0;

  // Runs `read` under the snapshot's read lock with the current snapshot.
  [[nodiscard]] virtual vorlane_model::error::Result<void> with_snapshot(
      const std::function<vorlane_model::error::Result<void>(
          const vorlane_storage::catalog::CatalogSnapshot&)>& read) = 0;

  // A version lease alone (`LeaseRegistry::acquire`).
  [[nodiscard]] virtual vorlane_model::error::Result<std::unique_ptr<VersionHold>> acquire(
      std::string_view dictionary_id, std::string_view dictionary_version) = 0;

  // `PackageStore::path`.
  [[nodiscard]] virtual vorlane_model::error::Result<std::filesystem::path> package_path(
      std::string_view dictionary_id, std::string_view dictionary_version) = 0;

  // `LeaseRegistry::article`, `release` and `resource`.
  [[nodiscard]] virtual vorlane_model::error::Result<void> open_article(
      std::string token, std::string dictionary_id, std::string dictionary_version,
      std::set<std::string> admitted_resource_ids) = 0;
  virtual void release_article(std::string_view token) = 0;
  [[nodiscard]] virtual vorlane_model::error::Result<ResourceGrant> article_resource(
      std::string_view token, std::string_view resource_id) = 0;
};

}  // namespace vorlane_host::library
