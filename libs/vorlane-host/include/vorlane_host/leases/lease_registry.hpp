#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/catalog/catalog_records.hpp"

namespace vorlane_host::leases {

// A dictionary version: (dictionary id, dictionary version), byte for byte.
using VersionKey = std::pair<std::string, std::string>;

// Open articles per engine. Opening one more releases the oldest, so a page
// that opens articles in a loop cannot grow memory without end; the released
// article's resources then answer lease_expired as after any release.
inline constexpr std::size_t kMaxArticleLeases = 1024;

struct ArticleLease {
  VersionKey version;
  std::set<std::string> resources;  // admitted resource ids
  std::uint64_t opened = 0;         // order of opening, for the cap
};

// The table behind the registry. Invariant: a version is never reserved for
// deletion while it holds a lease count, and no lease is granted while it is
// reserved.
struct LeaseState {
  std::map<VersionKey, std::uint64_t> counts;  // only counts of 1 and more
  std::set<VersionKey> reserved;
  std::map<std::string, ArticleLease> articles;        // by article token
  std::map<std::uint64_t, std::string> article_order;  // opening order -> token
  std::uint64_t next_opening = 0;
};

class LeaseRegistry;

// One unit of a version's lease count; destroying it gives the unit back.
// Guards may be destroyed on any thread and may outlive the engine object.
class VersionLease {
 public:
  VersionLease(std::shared_ptr<LeaseRegistry> registry, VersionKey key)
      : registry_(std::move(registry)), key_(std::move(key)) {}
  VersionLease(VersionLease&&) noexcept = default;
  VersionLease& operator=(VersionLease&&) noexcept;
  VersionLease(const VersionLease&) = delete;
  VersionLease& operator=(const VersionLease&) = delete;
  ~VersionLease();

  [[nodiscard]] const VersionKey& key() const { return key_; }

 private:
  void give_back();
  std::shared_ptr<LeaseRegistry> registry_;
  VersionKey key_;
};

// Holds a version out of every new lease while it lives.
class DeleteReservation {
 public:
  DeleteReservation(std::shared_ptr<LeaseRegistry> registry, VersionKey key)
      : registry_(std::move(registry)), key_(std::move(key)) {}
  DeleteReservation(DeleteReservation&&) noexcept = default;
  DeleteReservation& operator=(DeleteReservation&&) noexcept = delete;
  DeleteReservation(const DeleteReservation&) = delete;
  DeleteReservation& operator=(const DeleteReservation&) = delete;
  ~DeleteReservation();

 private:
  std::shared_ptr<LeaseRegistry> registry_;
  VersionKey key_;
};

// Which versions are being read and which are being deleted, and which
// articles are open with the resources each may fetch. In memory only; one
// per open engine, shared through a shared pointer that every guard also
// holds.
//
// One mutex around the whole table. It is a leaf lock: every operation takes
// it for its whole run and never calls out or takes another lock while
// holding it, so any engine lock may be held when calling in.
class LeaseRegistry : public std::enable_shared_from_this<LeaseRegistry> {
 public:
  [[nodiscard]] static std::shared_ptr<LeaseRegistry> create() {
    return std::shared_ptr<LeaseRegistry>(new LeaseRegistry());
  }

  // version_unavailable "Версия словаря уже удаляется" when reserved.
  [[nodiscard]] vorlane_model::error::Result<VersionLease> acquire(const VersionKey& key);
  // One lease per version in list order; on the first refusal the leases
  // taken so far are given back and the refusal is answered.
  [[nodiscard]] vorlane_model::error::Result<std::vector<VersionLease>> acquire_all(
      const std::vector<vorlane_storage::catalog::CatalogVersion>& versions);
  [[nodiscard]] bool can_delete(const VersionKey& key) const;
  [[nodiscard]] std::optional<DeleteReservation> reserve_delete(const VersionKey& key);

  // Registers an open article; counts as a lease on its version until
  // released. At the cap the oldest open article is released first.
  [[nodiscard]] vorlane_model::error::Result<void> article(std::string token, VersionKey key,
                                                           std::set<std::string> resources);
  void release(const std::string& token);
  // The article's version with a fresh lease on it; lease_expired for an
  // unknown token, resource_not_allowed for an id the article did not admit.
  [[nodiscard]] vorlane_model::error::Result<std::pair<VersionKey, VersionLease>> resource(
      const std::string& token, const std::string& resource_id);

  // For tests and diagnostics.
  [[nodiscard]] std::uint64_t lease_count(const VersionKey& key) const;
  [[nodiscard]] std::size_t open_articles() const;

 private:
  friend class VersionLease;
  friend class DeleteReservation;
  LeaseRegistry() = default;
  void lower(const VersionKey& key);
  void unreserve(const VersionKey& key);
  void release_locked(const std::string& token);
  void lower_locked(const VersionKey& key);

  mutable std::mutex mutex_;
  LeaseState state_;  // guarded by mutex_
};

}  // namespace vorlane_host::leases
