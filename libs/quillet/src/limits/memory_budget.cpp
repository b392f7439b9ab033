/*
 * Accounts for working memory against one limit shared through a shared_ptr. take() charges bytes
 * atomically, and a MemoryReservation remembers how many it holds and gives them back on
 * release(). Each reservation keeps its budget alive until it is released or moved from.
 */
#include "quillet/limits/memory_budget.hpp"

#include <limits>

namespace quillet::limits {

std::shared_ptr<MemoryBudget> MemoryBudget::create(std::uint64_t limit) {
  return std::make_shared<MemoryBudget>(limit);
}

Result<void> MemoryBudget::take(std::uint64_t bytes) {
  std::uint64_t seen = used_.load(std::memory_order_acquire);
  while (true) {
    std::uint64_t total = 0;
    // With a limit of 100 and 60 in use, taking 50 gives 110 and fails, leaving the counter at 60.
    if (__builtin_add_overflow(seen, bytes, &total)) {
      return error::fail(
          Error::limit("working_memory_bytes", std::numeric_limits<std::uint64_t>::max(), limit_));
    }
    if (total > limit_) return error::fail(Error::limit("working_memory_bytes", total, limit_));
    // A failed exchange reloads `seen` with the current counter, so the next round repeats both
    // checks on fresh numbers.
    if (used_.compare_exchange_weak(seen, total, std::memory_order_acq_rel)) return {};
  }
}

Result<MemoryReservation> MemoryBudget::reserve(std::uint64_t bytes) {
  if (auto taken = take(bytes); !taken) return std::unexpected(std::move(taken).error());
  // shared_from_this() needs a budget already owned by a shared_ptr, which create() provides.
  return MemoryReservation(shared_from_this(), bytes);
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    // Returns the bytes held so far before the members are overwritten; otherwise they would stay
    // charged.
    release();
    budget_ = std::move(other.budget_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

Result<void> MemoryReservation::grow(std::uint64_t more) {
  if (!budget_) return error::fail(Error::malformed("memory reservation has no budget"));
  std::uint64_t total = 0;
  // Checked before the budget is charged, so an overflow leaves both counts as they were.
  if (__builtin_add_overflow(bytes_, more, &total)) {
    return error::fail(Error::malformed("memory reservation size overflow"));
  }
  if (auto taken = budget_->take(more); !taken) return taken;
  bytes_ = total;
  return {};
}

// Can be called repeatedly: the first call clears the count and the budget, and a later grow()
// then fails.
void MemoryReservation::release() {
  if (budget_ && bytes_ > 0) budget_->give_back(bytes_);
  bytes_ = 0;
  budget_.reset();
}

}  // namespace quillet::limits
