/*
 * Decides which errors may be remembered in place of a decoded value and hands out copies of them
 * later, so that a repeated request fails the same way without redoing the work.
 */
#include "quillet/core/cached.hpp"

#include "quillet/limits/allocation.hpp"

namespace quillet::core {

std::optional<CachedFailure> CachedFailure::capture(
    const Error& error, const std::shared_ptr<limits::MemoryBudget>& budget) {
  using error::Kind;
  // I/O errors, failed allocations and an exhausted working-memory budget can clear up by
  // themselves, so they are not kept and the next caller tries again.
  if (error.kind == Kind::Io || error.kind == Kind::AllocationFailed) return std::nullopt;
  if (error.kind == Kind::LimitExceeded && error.text == "working_memory_bytes")
    return std::nullopt;
  CachedFailure kept;
  kept.error_ = error;
  if (error.kind != Kind::Malformed || !error.composed) return kept;
  // If the text cannot be charged or copied, nothing is kept; the caller still has the original
  // error.
  auto reservation = budget->reserve(error.text.size());
  if (!reservation) return std::nullopt;
  auto copy = limits::try_clone_string(error.text, "cached deterministic failure");
  if (!copy) return std::nullopt;
  kept.error_.text = std::move(*copy);
  kept.text_reservation_ = std::move(*reservation);
  return kept;
}

Error CachedFailure::replay() const {
  if (error_.kind != error::Kind::Malformed || !error_.composed) return error_;
  auto copy = limits::try_clone_string(error_.text, "replayed deterministic failure");
  if (!copy) return std::move(copy).error();
  return Error::malformed_composed(std::move(*copy));
}

}  // namespace quillet::core
