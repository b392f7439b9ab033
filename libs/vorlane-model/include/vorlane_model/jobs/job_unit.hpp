#pragma once

#include <array>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::jobs {

// What a job's "completed" and "total" count. Also the optional unit of a
// worker's package progress.
enum class JobUnit { bytes, entries };

}  // namespace vorlane_model::jobs

namespace vorlane_model::json {

template <>
struct EnumNames<jobs::JobUnit> {
  static constexpr std::string_view type_name = "JobUnit";
  static constexpr std::array<std::string_view, 2> names = {"bytes", "entries"};
};

}  // namespace vorlane_model::json
