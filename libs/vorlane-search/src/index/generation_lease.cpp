/*
 * Counts the leases on each generation in a mutex-guarded table, with an owning handle that adds
 * one on construction and gives it back once.
 */
#include "vorlane_search/index/generation_lease.hpp"

namespace vorlane_search::index {

void LeaseTable::acquire(const std::string& generation) {
  std::lock_guard lock(mutex_);
  ++counts_[generation];
}

void LeaseTable::release(const std::string& generation) {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(generation);
  if (found != counts_.end() && found->second > 0) --found->second;
}

// Takes no lock itself: the caller must hold `mutex_`.
bool LeaseTable::leased_locked(const std::string& generation) const {
  auto found = counts_.find(generation);
  return found != counts_.end() && found->second > 0;
}

GenerationLease::GenerationLease(std::string generation, std::shared_ptr<LeaseTable> table)
    : generation_(std::move(generation)), table_(std::move(table)) {
  table_->acquire(generation_);
}

GenerationLease& GenerationLease::operator=(GenerationLease&& other) noexcept {
  if (this != &other) {
    // Must come first, while `generation_` still names the old lease.
    release();
    generation_ = std::move(other.generation_);
    table_ = std::move(other.table_);
  }
  return *this;
}

GenerationLease::~GenerationLease() {
  release();
}

void GenerationLease::release() {
  if (table_) table_->release(generation_);
  // A null table marks an empty lease, so releasing again does nothing.
  table_.reset();
}

}  // namespace vorlane_search::index
