#pragma once

#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "vorlane_model/error/compatibility_error.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_model::json {
struct JsonError;
}

namespace vorlane_model::error {

// The kind of an I/O failure, for failures the program raises itself; failures
// reported by the operating system are classified by their error number.
enum class IoErrorKind {
  not_found,
  permission_denied,
  storage_full,
  invalid_data,
  unexpected_eof,
  timed_out,
  other
};

// The one error value of the system. Plain data: copies are deep, nothing of a
// consumed lower-level failure is kept.
struct AppError {
  std::string code;
  std::string message;
  bool retryable = false;
  std::optional<std::string> job_id;
  json::Value details;  // null by default

  AppError() = default;
  AppError(std::string code_text, std::string message_text);

  // The fixed conversions. They are implicit so that `VORLANE_TRY` can pass a
  // lower-level failure up through a function that returns `Result<T>`.
  AppError(const std::error_code& io);     // NOLINT(google-explicit-constructor)
  AppError(const json::JsonError& json);   // NOLINT(google-explicit-constructor)
  AppError(CompatibilityError rejection);  // NOLINT(google-explicit-constructor)

  static AppError from_errno(int error_number);
  static AppError from_io_kind(IoErrorKind kind);

  // "code: message", nothing else.
  [[nodiscard]] std::string text() const;
  // The record's name and all five fields; for diagnostics only.
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const AppError&, const AppError&) = default;
};

std::ostream& operator<<(std::ostream& out, const AppError& error);

namespace detail {

// The base `std::expected<U, G>` of a type, found by deduction so that
// types derived from one (the SQLite layer's result) count too.
template <class U, class G>
std::expected<U, G> expected_base_of(const std::expected<U, G>&);

template <class X>
concept ExpectedLike = requires(const X& x) {
  detail::expected_base_of(x);
};

template <class X>
using ExpectedBase = decltype(detail::expected_base_of(std::declval<const X&>()));

// Another layer's result whose error has a fixed conversion to AppError and
// whose value (or void) fits T.
template <class X, class T>
concept ForeignResult =
    ExpectedLike<X> && !std::is_same_v<typename ExpectedBase<X>::error_type, AppError> &&
    std::is_convertible_v<typename ExpectedBase<X>::error_type, AppError> &&
    (std::is_void_v<T> ? std::is_void_v<typename ExpectedBase<X>::value_type>
                       : std::is_convertible_v<typename ExpectedBase<X>::value_type, T>);

}  // namespace detail

// The result of every fallible operation: a value or an AppError. A class,
// not an alias, so that `[[nodiscard]]` sits on the type and no function
// returning one can forget it: a dropped result does not compile.
//
// It converts implicitly from another layer's result whose error converts to
// AppError (`VORLANE_TRY` and a plain `return` both rely on it). A value is
// never taken from a result-like object: `Result<bool>` from a failed
// `DbResult<bool>` is the failure, not `false`.
template <class T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
  using Base = std::expected<T, AppError>;

 public:
  Result() = default;
  Result(const Base& other) : Base(other) {}        // NOLINT(google-explicit-constructor)
  Result(Base&& other) : Base(std::move(other)) {}  // NOLINT(google-explicit-constructor)
  template <class U>
  requires(!std::is_void_v<T> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
           !detail::ExpectedLike<std::remove_cvref_t<U>> &&
           std::is_constructible_v<Base, U&&>) constexpr explicit(!std::is_convertible_v<U&&, T>)
      Result(U&& value)  // NOLINT
      : Base(std::forward<U>(value)) {}
  template <class Other>
  requires detail::ForeignResult<std::remove_cvref_t<Other>, T> Result(Other&& other)
      : Base(convert(std::forward<Other>(other))) {}  // NOLINT
  template <class G>
  requires std::is_constructible_v<AppError, const G&>
  constexpr explicit(!std::is_convertible_v<const G&, AppError>)
      Result(const std::unexpected<G>& failure)  // NOLINT(google-explicit-constructor)
      : Base(failure) {}
  template <class G>
  requires std::is_constructible_v<AppError, G>
  constexpr explicit(!std::is_convertible_v<G, AppError>)
      Result(std::unexpected<G>&& failure)  // NOLINT(google-explicit-constructor)
      : Base(std::move(failure)) {}
  template <class... Args>
  constexpr explicit Result(std::in_place_t, Args&&... args)
      : Base(std::in_place, std::forward<Args>(args)...) {}
  template <class... Args>
  constexpr explicit Result(std::unexpect_t, Args&&... args)
      : Base(std::unexpect, std::forward<Args>(args)...) {}

  Result(const Result&) = default;
  Result(Result&&) = default;
  Result& operator=(const Result&) = default;
  Result& operator=(Result&&) = default;
  // Assignment goes through the constructors above, so it knows the same
  // conversions and no more.
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Result> &&
           std::is_convertible_v<U&&, Result>) Result&
  operator=(U&& other) {
    return *this = Result(std::forward<U>(other));
  }

  // Without this, std::expected's comparison with a plain value would take
  // the other result for that value and never end.
  friend bool operator==(const Result& left, const Result& right) {
    return static_cast<const Base&>(left) == static_cast<const Base&>(right);
  }

 private:
  template <class Other>
  static Base convert(Other&& other) {
    if (!other.has_value())
      return Base(std::unexpect, AppError(std::forward<Other>(other).error()));
    if constexpr (std::is_void_v<T>) {
      return Base();
    } else {
      return Base(std::in_place, *std::forward<Other>(other));
    }
  }
};

// Shorthand for the failure branch: `return fail("code", "message");`.
inline std::unexpected<AppError> fail(std::string code, std::string message) {
  return std::unexpected(AppError(std::move(code), std::move(message)));
}
inline std::unexpected<AppError> fail(AppError error) {
  return std::unexpected(std::move(error));
}

inline constexpr const char* kLocalDataMessage =
    "Не удалось прочитать или записать локальные данные";
inline constexpr const char* kInvalidDataMessage = "Некорректные данные пакета или API";

}  // namespace vorlane_model::error
