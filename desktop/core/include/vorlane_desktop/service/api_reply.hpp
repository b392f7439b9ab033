#pragma once

#include <cstdint>
#include <utility>

#include "vorlane_model/api/api_version.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::service {

// What a command answers on success: the API version, the result and the
// milliseconds the service spent (0 unless the operation measures it). All
// three members are always written, so the page never meets a partial reply.
template <class T>
struct ApiReply {
  std::uint32_t api_version = vorlane_model::api::kApiVersion;
  T data;
  double t_service_ms = 0.0;

  [[nodiscard]] static ApiReply of(T data) {
    return ApiReply{vorlane_model::api::kApiVersion, std::move(data), 0.0};
  }
  [[nodiscard]] static ApiReply measured(T data, double service_ms) {
    return ApiReply{vorlane_model::api::kApiVersion, std::move(data), service_ms};
  }
};

}  // namespace vorlane_desktop::service

namespace vorlane_model::json {

template <class T>
struct Codec<vorlane_desktop::service::ApiReply<T>> {
  static void write(JsonWriter& out, const vorlane_desktop::service::ApiReply<T>& reply) {
    ObjectWriter object(out);
    object.field("api_version", reply.api_version).field("data", reply.data);
    out.key("t_service_ms");
    out.value(Value(reply.t_service_ms));
  }
};

}  // namespace vorlane_model::json
