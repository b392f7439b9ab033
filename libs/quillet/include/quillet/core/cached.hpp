#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "quillet/error/error.hpp"
#include "quillet/limits/memory_budget.hpp"

namespace quillet::core {

// A deterministic failure kept so that it can be given again without
// redoing the work. Failures that depend on the moment (I/O, the budget, the
// allocator) are never kept, so a later call retries them.
class CachedFailure {
 public:
  // Nothing when the error is not kept, or a composed text cannot be
  // charged to the budget or copied.
  [[nodiscard]] static std::optional<CachedFailure> capture(
      const Error& error, const std::shared_ptr<limits::MemoryBudget>& budget);

  // The same kind and payload again; a composed text is copied afresh.
  [[nodiscard]] Error replay() const;

 private:
  Error error_;
  limits::MemoryReservation text_reservation_;
};

// A decoded value or the failure that decoding it gave.
template <class T>
using CachedValue = std::variant<std::shared_ptr<const T>, CachedFailure>;

}  // namespace quillet::core
