#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vorlane_search::index {

// Counts of outstanding leases per generation id. Shared by the index and
// every lease; entries are never removed, counts never go below zero.
class LeaseTable {
 public:
  void acquire(const std::string& generation);
  void release(const std::string& generation);
  // Only meaningful while `mutex()` is held by the caller.
  [[nodiscard]] bool leased_locked(const std::string& generation) const;
  [[nodiscard]] std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::uint64_t> counts_;  // guarded by mutex_
};

// Keeps a generation from clean-up while it lives; move-only, released on
// destruction.
class GenerationLease {
 public:
  GenerationLease(std::string generation, std::shared_ptr<LeaseTable> table);
  GenerationLease(GenerationLease&& other) noexcept = default;
  GenerationLease& operator=(GenerationLease&& other) noexcept;
  GenerationLease(const GenerationLease&) = delete;
  GenerationLease& operator=(const GenerationLease&) = delete;
  ~GenerationLease();

  [[nodiscard]] const std::string& generation() const { return generation_; }

 private:
  void release();
  std::string generation_;
  std::shared_ptr<LeaseTable> table_;
};

}  // namespace vorlane_search::index
