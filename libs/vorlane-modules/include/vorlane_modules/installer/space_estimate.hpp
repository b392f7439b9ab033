#pragma once

#include <cstdint>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_modules::installer {

// The disk space a plan needs: its downloads, the declared file sizes of
// the versions it activates that are not extracted yet, and both plus a
// fixed margin.
struct ModuleSpaceEstimate {
  std::uint64_t download_bytes = 0;
  std::uint64_t unpacked_bytes = 0;
  std::uint64_t total_bytes = 0;

  friend bool operator==(const ModuleSpaceEstimate&, const ModuleSpaceEstimate&) = default;
};

// What every estimate adds for the registry, folders and flushes.
inline constexpr std::uint64_t kSpaceMarginBytes = 16'777'216;

}  // namespace vorlane_modules::installer

namespace vorlane_model::json {

// {"download_bytes","unpacked_bytes","total_bytes"} in that order, each an
// unsigned integer; the plan review embeds it under "space". Written only.
template <>
struct Codec<vorlane_modules::installer::ModuleSpaceEstimate> {
  static void write(JsonWriter& out, const vorlane_modules::installer::ModuleSpaceEstimate& space);
};

}  // namespace vorlane_model::json
