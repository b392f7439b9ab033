/*
 * Pairs each kind of job with the JSON name that the generic enumeration codec writes and reads.
 */
#pragma once

#include <array>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::jobs {

enum class JobKind { import, rebuild_search };

}  // namespace vorlane_model::jobs

namespace vorlane_model::json {

template <>
struct EnumNames<jobs::JobKind> {
  static constexpr std::string_view type_name = "JobKind";
  // Must keep JobKind's order: rebuild_search, value 1, is written as names[1].
  static constexpr std::array<std::string_view, 2> names = {"import", "rebuild_search"};
};

}  // namespace vorlane_model::json
