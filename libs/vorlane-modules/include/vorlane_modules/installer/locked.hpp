#pragma once

#include <mutex>

namespace vorlane_modules::installer {

// A member of the module manager together with the lock of its mutex: the
// value may be used for as long as the guard lives. Movable; dropping it
// unlocks.
template <class T>
class Locked {
 public:
  Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}

  [[nodiscard]] T& operator*() const { return *value_; }
  [[nodiscard]] T* operator->() const { return value_; }

 private:
  std::unique_lock<std::mutex> lock_;
  T* value_;
};

}  // namespace vorlane_modules::installer
