#pragma once

#include <expected>
#include <utility>

// Propagation of errors carried in std::expected. The error of the inner
// expression is converted to the enclosing function's error type, so a
// JsonError or std::error_code passes up through a function returning Result.
#define VORLANE_CONCAT_INNER(a, b) a##b
#define VORLANE_CONCAT(a, b) VORLANE_CONCAT_INNER(a, b)

#define VORLANE_TRY(expr)                                               \
  do {                                                                  \
    auto&& vorlane_try_result_ = (expr);                                \
    if (!vorlane_try_result_) [[unlikely]]                              \
      return ::std::unexpected(std::move(vorlane_try_result_).error()); \
  } while (false)

#define VORLANE_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto&& tmp = (expr);                                \
  if (!tmp) [[unlikely]]                              \
    return ::std::unexpected(std::move(tmp).error()); \
  lhs = std::move(tmp).value()

#define VORLANE_ASSIGN_OR_RETURN(lhs, expr) \
  VORLANE_ASSIGN_OR_RETURN_IMPL(VORLANE_CONCAT(vorlane_assign_, __LINE__), lhs, expr)
