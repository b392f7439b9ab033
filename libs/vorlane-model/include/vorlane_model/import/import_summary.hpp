#pragma once

#include <cstdint>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::import {

// The counts a worker reports at the end of an import run.
struct ImportSummary {
  std::uint64_t entries = 0;
  std::uint64_t resources = 0;
  std::uint64_t warnings = 0;

  friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

}  // namespace vorlane_model::import

namespace vorlane_model::json {

// Read only: {"entries","resources","warnings"}, all required plain integers.
template <>
struct Codec<import::ImportSummary> {
  static JsonResult<import::ImportSummary> read(const Node& node);
};

}  // namespace vorlane_model::json
