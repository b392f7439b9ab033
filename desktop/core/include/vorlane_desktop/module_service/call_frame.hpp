#pragma once

#include <cstddef>
#include <string_view>

#include "vorlane_model/json/value.hpp"

// The frame limits of a host call: what a panel may send and receive in one
// `module_call`, so a panel can never make the host hold more than this.
namespace vorlane_desktop::module_service {

inline constexpr std::size_t kMaxCallIdBytes = 128;
// Of the args, and of every reply but an article's, as compact JSON.
inline constexpr std::size_t kMaxFrameBytes = 1'048'576;

// 1 to 128 ASCII digits; with `leading_zero` false the first is not "0"
// (so "0" itself is refused too). Only the source dialog admits a leading
// zero.
[[nodiscard]] bool valid_call_id(std::string_view call_id, bool leading_zero = false);

// The size of `value` written as compact JSON, as the writer writes it.
[[nodiscard]] std::size_t compact_size(const vorlane_model::json::Value& value);

}  // namespace vorlane_desktop::module_service
