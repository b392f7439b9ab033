#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace vorlane_desktop::app {

// The application's long-lived objects, one per type, looked up by type by
// the commands and the exit callback. The start-up thread registers them
// before the window exists, so a command always finds what it needs; a type
// registered twice keeps its first object, as the window framework does.
//
// Locking: one mutex, held only to find or insert a handle.
class SharedState {
 public:
  // Registers `object` under T unless T already has one; answers whether
  // this call registered it.
  template <class T>
  bool put(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::move(object)).second;
  }

  // The object registered under T, or null.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> find() const {
    std::lock_guard lock(mutex_);
    auto found = objects_.find(std::type_index(typeid(T)));
    if (found == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;  // guarded by mutex_
};

}  // namespace vorlane_desktop::app
