#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_modules::json {

// What a signed document that is not strict JSON text fails with.
inline constexpr const char* kSyntaxMessage = "Некорректный JSON или повторяющийся ключ";
// What a strict JSON value that does not fit the wanted record fails with.
inline constexpr const char* kContractMessage = "JSON не соответствует контракту";
inline constexpr const char* kJsonInvalidCode = "module_json_invalid";

// Arrays and objects together nest at most this deep.
inline constexpr std::size_t kMaxDepth = 127;

// The strict value reader of signed documents: the project's JSON toolkit with
// every repeated key refused at any depth (a signer's and a reader's view of
// a document must never differ), non-finite numbers and deeper nesting refused.
// Any failure is the one syntax error; the cause is not reported.
struct Unique {
  [[nodiscard]] static vorlane_model::error::Result<vorlane_model::json::Value> read(
      std::string_view bytes);
};

// The failure of the second stage, when the value does not fit the record.
[[nodiscard]] vorlane_model::error::AppError contract_error();

// Reads a whole signed document as T: first the strict value, then the
// record from that value through T's field table. T = Value keeps the value.
template <class T>
[[nodiscard]] vorlane_model::error::Result<T> parse(std::string_view bytes) {
  auto value = Unique::read(bytes);
  if (!value) return std::unexpected(std::move(value).error());
  if constexpr (std::is_same_v<T, vorlane_model::json::Value>) {
    return std::move(*value);
  } else {
    auto record = vorlane_model::json::from_value<T>(*value);
    if (!record) return std::unexpected(contract_error());
    return std::move(*record);
  }
}

}  // namespace vorlane_modules::json
