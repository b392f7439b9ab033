#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vorlane_desktop/service/api_reply.hpp"
#include "vorlane_desktop/service/api_request.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_desktop/service/page_request.hpp"
#include "vorlane_model/api/api_version.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/value.hpp"

// How a host call's arguments are read and its reply is shaped. A panel
// puts its request under the args member "request", normally as the
// envelope {api_version, data}; the reply is the envelope {api_version 1,
// data, t_service_ms 0} as a JSON value.
namespace vorlane_desktop::module_service {

// The argument records of the host methods that have no owner elsewhere.
// Each reads from an object (unknown keys ignored, a repeated key refused)
// or from the array of its members in this order.
namespace call_sync {

struct DiagnosticRequest {
  std::string id;
  std::uint64_t offset = 0;
  friend bool operator==(const DiagnosticRequest&, const DiagnosticRequest&) = default;
};

struct EditDictionary {
  std::string id;
  std::string title;
  std::string description;
  friend bool operator==(const EditDictionary&, const EditDictionary&) = default;
};

struct FavoriteDictionary {
  std::string id;
  bool enabled = false;
  friend bool operator==(const FavoriteDictionary&, const FavoriteDictionary&) = default;
};

// A page of import formats after the module id `after` (none: the first).
struct Page {
  std::optional<std::string> after;
  friend bool operator==(const Page&, const Page&) = default;
};

struct DictionaryDetails {
  std::string id;
  std::string version;
  friend bool operator==(const DictionaryDetails&, const DictionaryDetails&) = default;
};

}  // namespace call_sync

namespace detail {

// The args member "request", or null when args has none (or is no object).
[[nodiscard]] const vorlane_model::json::Value& request_member(
    const vorlane_model::json::Value& args);

}  // namespace detail

// The args member "request" read as T itself: invalid_data when it does
// not read. For the records that carry their own version.
template <class T>
[[nodiscard]] vorlane_model::error::Result<T> request_as(const vorlane_model::json::Value& args) {
  auto read = vorlane_model::json::from_value<T>(detail::request_member(args));
  if (!read) return std::unexpected(vorlane_model::error::AppError(read.error()));
  return std::move(*read);
}

// The envelope's `data` as T, once its version is 1: invalid_data when it
// does not read, unsupported_api_version for another version.
template <class T>
[[nodiscard]] vorlane_model::error::Result<T> data(const vorlane_model::json::Value& args) {
  auto request = request_as<service::ApiRequest<T>>(args);
  if (!request) return std::unexpected(std::move(request).error());
  return std::move(*request).validate();
}

// The whole envelope of a page request, its version unchecked: the desktop
// library service tests it itself.
[[nodiscard]] vorlane_model::error::Result<service::ApiRequest<service::PageRequest>> api(
    const vorlane_model::json::Value& args);

// `value` wrapped as the reply envelope with t_service_ms 0, as a JSON value.
// Writing a record cannot fail, so neither can this.
template <class T>
[[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> reply(const T& value) {
  return vorlane_model::json::to_value(service::ApiReply<T>::of(value));
}

// The reply with `data` null.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> reply();

}  // namespace vorlane_desktop::module_service

namespace vorlane_model::json {

// Written in the order of their members, for the round trips of the tests.
template <>
struct Codec<vorlane_desktop::module_service::call_sync::DiagnosticRequest> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::module_service::call_sync::DiagnosticRequest& value);
  static JsonResult<vorlane_desktop::module_service::call_sync::DiagnosticRequest> read(
      const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_service::call_sync::EditDictionary> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::module_service::call_sync::EditDictionary& value);
  static JsonResult<vorlane_desktop::module_service::call_sync::EditDictionary> read(
      const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_service::call_sync::FavoriteDictionary> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::module_service::call_sync::FavoriteDictionary& value);
  static JsonResult<vorlane_desktop::module_service::call_sync::FavoriteDictionary> read(
      const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_service::call_sync::Page> {
  static void write(JsonWriter& out, const vorlane_desktop::module_service::call_sync::Page& value);
  static JsonResult<vorlane_desktop::module_service::call_sync::Page> read(const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_service::call_sync::DictionaryDetails> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::module_service::call_sync::DictionaryDetails& value);
  static JsonResult<vorlane_desktop::module_service::call_sync::DictionaryDetails> read(
      const Node& node);
};

}  // namespace vorlane_model::json
