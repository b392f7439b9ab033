#pragma once

#include <cstdint>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::jobs {

// What a storage clean-up removed and what leases made it leave in place.
struct CleanupReport {
  std::uint64_t removed_versions = 0;
  std::uint64_t removed_generations = 0;
  std::uint64_t removed_staging = 0;
  std::uint64_t leased_versions = 0;

  friend bool operator==(const CleanupReport&, const CleanupReport&) = default;
};

}  // namespace vorlane_model::jobs

namespace vorlane_model::json {

// Written only: every count always present.
template <>
struct Codec<jobs::CleanupReport> {
  static void write(JsonWriter& out, const jobs::CleanupReport& value);
};

}  // namespace vorlane_model::json
