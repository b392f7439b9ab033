#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// The raw outcome of one system call: the value, or the errno it failed
// with. Callers keep the number so they can tell ENOENT, EEXIST or ELOOP
// apart before turning it into an `AppError`.
template <class T>
using SysResult = std::expected<T, int>;

// The outcome with its errno turned into the fixed file-system error.
template <class T>
[[nodiscard]] vorlane_model::error::Result<T> as_result(SysResult<T> outcome) {
  if (!outcome) return std::unexpected(vorlane_model::error::AppError::from_errno(outcome.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*outcome);
  }
}

}  // namespace vorlane_model::fs
