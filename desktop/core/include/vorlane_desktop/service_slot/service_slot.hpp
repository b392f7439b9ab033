#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace vorlane_desktop::service_slot {

template <class T>
inline constexpr bool is_shared_handle = false;
template <class S>
inline constexpr bool is_shared_handle<std::shared_ptr<S>> = true;

// A long-lived service that commands borrow and that can be closed, once,
// while the application keeps running (a Core update lets go of the profile
// this way). There is no way to put a service back.
//
// Locking: one mutex per slot, held only to copy or take the value, never
// while a service works or is torn down, and never together with any other
// lock. So a caller of `get` never waits for a teardown, and a service whose
// destruction reads its own slot cannot deadlock.
template <class T>
class ServiceSlot {
 public:
  ServiceSlot() = default;  // empty from the start
  explicit ServiceSlot(T value) : value_(std::move(value)) {}
  ServiceSlot(const ServiceSlot&) = delete;
  ServiceSlot& operator=(const ServiceSlot&) = delete;

  // A new shared handle on the service, or none once the slot is empty. The
  // handle keeps the service alive even if the slot is closed meanwhile.
  [[nodiscard]] std::optional<T> get() const requires is_shared_handle<T> {
    std::lock_guard lock(mutex_);
    if (!value_ || !*value_) return std::nullopt;
    return *value_;
  }

  // Empties the slot. What it held is released after the lock is let go,
  // so joining threads or closing databases never blocks other callers.
  // g++ 12 with the sanitisers on reports the engaged `taken` as possibly
  // uninitialised when T is a shared handle; it is always set before use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  void close() {
    std::optional<T> taken;
    {
      std::lock_guard lock(mutex_);
      if (!value_) return;
      // Only the moved-from shell ends under the lock.
      taken.emplace(std::move(*value_));
      value_.reset();
    }
    taken.reset();
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace vorlane_desktop::service_slot
