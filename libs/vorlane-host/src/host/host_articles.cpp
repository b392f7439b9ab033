#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_host {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

// A version lease as the article reader keeps it.
class LeaseHold final : public library::VersionHold {
 public:
  explicit LeaseHold(leases::VersionLease lease) : lease_(std::move(lease)) {}

 private:
  leases::VersionLease lease_;
};

std::unique_ptr<library::VersionHold> hold(leases::VersionLease lease) {
  return std::make_unique<LeaseHold>(std::move(lease));
}

leases::VersionKey key(std::string_view dictionary_id, std::string_view dictionary_version) {
  return {std::string(dictionary_id), std::string(dictionary_version)};
}

// Nothing is read from an active package before the file check that the
// opening deferred has passed: run here when the job worker has not come to
// it yet, else waited for.
Result<void> checked(Inner& inner, std::string_view dictionary_id,
                     std::string_view dictionary_version) {
  if (!inner.package_checks.settle(key(dictionary_id, dictionary_version)))
    return fail("version_unavailable", "Версия словаря недоступна");
  return {};
}

// The article reader's view of the engine. It holds a share of the engine
// state, so a reader outliving the engine object keeps the profile locked.
// Only the snapshot read lock (3 in the engine's order) is taken here, and
// below it the catalog's connection lock and the lease registry, both leaves.
class EngineArticles final : public library::ArticleEngine {
 public:
  explicit EngineArticles(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

  Result<library::LeasedFolder> lease_registered(std::string_view dictionary_id,
                                                 std::string_view dictionary_version) override {
    // Before the snapshot lock: a check can take a while.
    VORLANE_TRY(checked(*inner_, dictionary_id, dictionary_version));
    // Held through the lease so that no deletion can slip in between the
    // catalog's answer and the lease.
    std::shared_lock snapshot(inner_->snapshot_mutex);
    VORLANE_ASSIGN_OR_RETURN(
        bool registered, inner_->catalog->version_registered(dictionary_id, dictionary_version));
    if (!registered) return fail("version_unavailable", "Версия словаря недоступна");
    VORLANE_ASSIGN_OR_RETURN(auto lease,
                             inner_->leases->acquire(key(dictionary_id, dictionary_version)));
    VORLANE_ASSIGN_OR_RETURN(auto folder, inner_->packages.path(dictionary_id, dictionary_version));
    return library::LeasedFolder{hold(std::move(lease)), std::move(folder)};
  }

  Result<void> with_snapshot(
      const std::function<Result<void>(const vorlane_storage::catalog::CatalogSnapshot&)>& read)
      override {
    std::shared_lock snapshot(inner_->snapshot_mutex);
    return read(inner_->snapshot);
  }

  Result<std::unique_ptr<library::VersionHold>> acquire(
      std::string_view dictionary_id, std::string_view dictionary_version) override {
    VORLANE_ASSIGN_OR_RETURN(auto lease,
                             inner_->leases->acquire(key(dictionary_id, dictionary_version)));
    return hold(std::move(lease));
  }

  Result<std::filesystem::path> package_path(std::string_view dictionary_id,
                                             std::string_view dictionary_version) override {
    VORLANE_TRY(checked(*inner_, dictionary_id, dictionary_version));
    return inner_->packages.path(dictionary_id, dictionary_version);
  }

  Result<void> open_article(std::string token, std::string dictionary_id,
                            std::string dictionary_version,
                            std::set<std::string> admitted_resource_ids) override {
    return inner_->leases->article(std::move(token),
                                   {std::move(dictionary_id), std::move(dictionary_version)},
                                   std::move(admitted_resource_ids));
  }

  void release_article(std::string_view token) override {
    inner_->leases->release(std::string(token));
  }

  Result<library::ResourceGrant> article_resource(std::string_view token,
                                                  std::string_view resource_id) override {
    VORLANE_ASSIGN_OR_RETURN(
        auto granted, inner_->leases->resource(std::string(token), std::string(resource_id)));
    auto& [version, lease] = granted;
    return library::ResourceGrant{std::move(version.first), std::move(version.second),
                                  hold(std::move(lease))};
  }

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace

library::LibraryService Host::library() const {
  // Qualified: inside Host, `library` names this member.
  return vorlane_host::library::LibraryService(std::make_shared<EngineArticles>(inner_));
}

}  // namespace vorlane_host
