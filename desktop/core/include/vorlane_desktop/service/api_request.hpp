#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "vorlane_model/api/api_version.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_desktop::service {

namespace detail {

inline constexpr std::string_view kRequestName = "ApiRequest";

// The envelope's own refusals, shared by every data type.
vorlane_model::json::JsonError not_a_request(const vorlane_model::json::Value& found);
vorlane_model::json::JsonError too_few_elements(std::size_t count);
vorlane_model::json::JsonError too_many_elements(std::size_t count);
vorlane_model::json::JsonResult<std::uint32_t> read_api_version(
    const vorlane_model::json::Node& node);

}  // namespace detail

// What a command receives from the page: the API version the caller speaks
// and the command's data, read from {"api_version": n, "data": ...} or from
// [n, data].
template <class T>
struct ApiRequest {
  std::uint32_t api_version = 0;
  T data;

  // Reads the envelope with the decode rules the page relies on: the version
  // is judged before the data, a bad value before a missing member, and in
  // the array form a bad element before a wrong length.
  static vorlane_model::json::JsonResult<ApiRequest> deserialize(
      const vorlane_model::json::Node& node) {
    const auto& value = node.value();
    if (value.is_array()) return read_array(node);
    if (!value.is_object()) return std::unexpected(detail::not_a_request(value));
    return read_object(node);
  }
  static vorlane_model::json::JsonResult<ApiRequest> deserialize(
      const vorlane_model::json::Value& value) {
    return deserialize(vorlane_model::json::Node(value));
  }

  // Hands the data on when the version is the one this Core serves.
  [[nodiscard]] vorlane_model::error::Result<T> validate() && {
    auto accepted = vorlane_model::api::require_api_version(api_version);
    if (!accepted) return std::unexpected(std::move(accepted).error());
    return std::move(data);
  }

 private:
  static constexpr bool kDataMayBeMissing = vorlane_model::json::is_std_optional<T>;

  static vorlane_model::json::JsonResult<ApiRequest> read_object(
      const vorlane_model::json::Node& node) {
    namespace json = vorlane_model::json;
    for (std::string_view key : {std::string_view("api_version"), std::string_view("data")}) {
      if (node.key_repeated(key)) return std::unexpected(json::duplicate_field(key));
    }
    // The members come in ascending byte order of their names, so the
    // version is always judged before the data.
    std::optional<std::uint32_t> version;
    std::optional<T> data;
    if (auto member = node.find("api_version")) {
      auto read = detail::read_api_version(*member);
      if (!read) return std::unexpected(std::move(read).error());
      version = *read;
    }
    if (auto member = node.find("data")) {
      auto read = json::read_json<T>(*member);
      if (!read) return std::unexpected(std::move(read).error());
      data.emplace(std::move(*read));
    }
    if (!version) return std::unexpected(json::missing_field("api_version"));
    if (!data) {
      if constexpr (!kDataMayBeMissing)
        return std::unexpected(json::missing_field("data"));
      else
        data.emplace();
    }
    return ApiRequest{*version, std::move(*data)};
  }

  static vorlane_model::json::JsonResult<ApiRequest> read_array(
      const vorlane_model::json::Node& node) {
    const std::size_t count = node.value().size();
    if (count == 0) return std::unexpected(detail::too_few_elements(0));
    auto version = detail::read_api_version(node.element(0));
    if (!version) return std::unexpected(std::move(version).error());
    if (count == 1) return std::unexpected(detail::too_few_elements(1));
    auto data = vorlane_model::json::read_json<T>(node.element(1));
    if (!data) return std::unexpected(std::move(data).error());
    if (count > 2) return std::unexpected(detail::too_many_elements(count));
    return ApiRequest{*version, std::move(*data)};
  }
};

}  // namespace vorlane_desktop::service

namespace vorlane_model::json {

template <class T>
struct Codec<vorlane_desktop::service::ApiRequest<T>> {
  static void write(JsonWriter& out, const vorlane_desktop::service::ApiRequest<T>& request) {
    ObjectWriter(out).field("api_version", request.api_version).field("data", request.data);
  }
  static JsonResult<vorlane_desktop::service::ApiRequest<T>> read(const Node& node) {
    return vorlane_desktop::service::ApiRequest<T>::deserialize(node);
  }
};

}  // namespace vorlane_model::json
