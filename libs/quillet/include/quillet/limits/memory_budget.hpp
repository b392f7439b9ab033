#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "quillet/error/error.hpp"

namespace quillet::limits {

class MemoryReservation;

// The working memory of one open file: the sum of every buffer alive at one
// time that a size from the file made the reader hold. Shared between the
// file and every reservation made from it, so a reservation may outlive the
// file. `used` changes only by compare-and-swap and atomic subtraction, so
// any thread may reserve and release.
class MemoryBudget : public std::enable_shared_from_this<MemoryBudget> {
 public:
  static std::shared_ptr<MemoryBudget> create(std::uint64_t limit);

  [[nodiscard]] std::uint64_t limit() const { return limit_; }
  [[nodiscard]] std::uint64_t used() const { return used_.load(std::memory_order_acquire); }

  // Fails with LimitExceeded {"working_memory_bytes", used + bytes, limit}.
  [[nodiscard]] Result<MemoryReservation> reserve(std::uint64_t bytes);

  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}

 private:
  friend class MemoryReservation;
  [[nodiscard]] Result<void> take(std::uint64_t bytes);
  void give_back(std::uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_acq_rel); }

  std::uint64_t limit_;
  std::atomic<std::uint64_t> used_{0};
};

// A share of a budget; dropping it gives the bytes back.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(std::shared_ptr<MemoryBudget> budget, std::uint64_t bytes)
      : budget_(std::move(budget)), bytes_(bytes) {}
  MemoryReservation(MemoryReservation&& other) noexcept;
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  ~MemoryReservation() { release(); }

  [[nodiscard]] std::uint64_t bytes() const { return bytes_; }
  // Takes `more` bytes from the same budget; on failure nothing changes.
  [[nodiscard]] Result<void> grow(std::uint64_t more);
  void release();

 private:
  std::shared_ptr<MemoryBudget> budget_;
  std::uint64_t bytes_ = 0;
};

}  // namespace quillet::limits
