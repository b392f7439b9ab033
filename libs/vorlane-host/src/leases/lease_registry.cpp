/*
 * Counts the holders of each dictionary version so that use and deletion exclude each other. A
 * version with a count cannot be reserved for deletion, and a reserved version takes no new lease;
 * both tests run under mutex_. VersionLease and DeleteReservation undo their entry when destroyed,
 * while an open article holds one count until its token is released. The registry must be owned by
 * a shared_ptr, since the handles are built from shared_from_this.
 */
#include "vorlane_host/leases/lease_registry.hpp"

namespace vorlane_host::leases {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

auto version_unavailable() {
  return fail("version_unavailable", "Версия словаря уже удаляется");
}

}  // namespace

// The held lease goes back first, then the other one is taken over. The move empties
// other.registry_, so its destructor lowers nothing. Without the self check, give_back would drop
// the very lease being kept.
VersionLease& VersionLease::operator=(VersionLease&& other) noexcept {
  if (this == &other) return *this;
  give_back();
  registry_ = std::move(other.registry_);
  key_ = std::move(other.key_);
  return *this;
}

VersionLease::~VersionLease() {
  give_back();
}

// An empty registry_ means there is nothing to return, so the reset makes a second call do
// nothing.
void VersionLease::give_back() {
  if (!registry_) return;
  registry_->lower(key_);
  registry_.reset();
}

DeleteReservation::~DeleteReservation() {
  if (registry_) registry_->unreserve(key_);
}

Result<VersionLease> LeaseRegistry::acquire(const VersionKey& key) {
  {
    std::lock_guard lock(mutex_);
    if (state_.reserved.contains(key)) return version_unavailable();
    ++state_.counts[key];
  }
  // Built after the lock is released, because destroying a lease calls lower, which takes mutex_
  // itself.
  return VersionLease(shared_from_this(), key);
}

// All or nothing: one reserved version fails the whole call. A version listed twice takes two
// counts and yields two leases.
Result<std::vector<VersionLease>> LeaseRegistry::acquire_all(
    const std::vector<vorlane_storage::catalog::CatalogVersion>& versions) {
  std::vector<VersionLease> leases;
  leases.reserve(versions.size());
  for (const auto& version : versions) {
    auto lease = acquire({version.dictionary_id, version.dictionary_version});
    // Returning drops the leases already taken, which gives them back.
    if (!lease) return std::unexpected(std::move(lease).error());
    leases.push_back(std::move(*lease));
  }
  return leases;
}

// The answer may be outdated once the lock is released; reserve_delete repeats the test and marks
// the version under one lock.
bool LeaseRegistry::can_delete(const VersionKey& key) const {
  std::lock_guard lock(mutex_);
  return !state_.counts.contains(key) && !state_.reserved.contains(key);
}

std::optional<DeleteReservation> LeaseRegistry::reserve_delete(const VersionKey& key) {
  {
    std::lock_guard lock(mutex_);
    if (state_.counts.contains(key) || state_.reserved.contains(key)) return std::nullopt;
    state_.reserved.insert(key);
  }
  return std::optional<DeleteReservation>(std::in_place, shared_from_this(), key);
}

Result<void> LeaseRegistry::article(std::string token, VersionKey key,
                                    std::set<std::string> resources) {
  std::lock_guard lock(mutex_);
  // Tested before the loop below, so a refused opening closes no other article.
  if (state_.reserved.contains(key)) return version_unavailable();
  while (state_.articles.size() >= kMaxArticleLeases && !state_.article_order.empty())
    release_locked(state_.article_order.begin()->second);
  ++state_.counts[key];
  const std::uint64_t opened = state_.next_opening++;
  // The token is copied here because the next statement moves it.
  state_.article_order.emplace(opened, token);
  state_.articles.insert_or_assign(std::move(token),
                                   ArticleLease{std::move(key), std::move(resources), opened});
  return {};
}

void LeaseRegistry::release(const std::string& token) {
  std::lock_guard lock(mutex_);
  release_locked(token);
}

Result<std::pair<VersionKey, VersionLease>> LeaseRegistry::resource(
    const std::string& token, const std::string& resource_id) {
  VersionKey key;
  {
    std::lock_guard lock(mutex_);
    auto found = state_.articles.find(token);
    if (found == state_.articles.end())
      return fail("lease_expired", "Статья уже закрыта; откройте её повторно");
    if (!found->second.resources.contains(resource_id))
      return fail("resource_not_allowed", "Ресурс не относится к открытой статье");
    key = found->second.version;
    // Raised under the same lock as the lookup: if the article is released right after, the count
    // goes from 2 to 1 and the version still cannot be deleted.
    ++state_.counts[key];
  }
  VersionLease lease(shared_from_this(), key);
  return std::pair<VersionKey, VersionLease>(std::move(key), std::move(lease));
}

std::uint64_t LeaseRegistry::lease_count(const VersionKey& key) const {
  std::lock_guard lock(mutex_);
  auto found = state_.counts.find(key);
  return found == state_.counts.end() ? 0 : found->second;
}

std::size_t LeaseRegistry::open_articles() const {
  std::lock_guard lock(mutex_);
  return state_.articles.size();
}

void LeaseRegistry::lower(const VersionKey& key) {
  std::lock_guard lock(mutex_);
  lower_locked(key);
}

// The caller holds mutex_. The last holder erases the entry instead of leaving a zero, because
// can_delete and reserve_delete test for presence, not for the number.
void LeaseRegistry::lower_locked(const VersionKey& key) {
  auto found = state_.counts.find(key);
  if (found == state_.counts.end()) return;
  if (found->second <= 1) {
    state_.counts.erase(found);
    return;
  }
  --found->second;
}

void LeaseRegistry::unreserve(const VersionKey& key) {
  std::lock_guard lock(mutex_);
  state_.reserved.erase(key);
}

// The caller holds mutex_. The token may refer to the string inside article_order, so it must not
// be read after that entry is erased.
void LeaseRegistry::release_locked(const std::string& token) {
  auto found = state_.articles.find(token);
  if (found == state_.articles.end()) return;
  lower_locked(found->second.version);
  state_.article_order.erase(found->second.opened);
  state_.articles.erase(found);
}

}  // namespace vorlane_host::leases
