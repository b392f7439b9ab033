#pragma once

#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::service {

// The data of a request or reply that carries none: JSON null, nothing else.
struct NoData {
  friend bool operator==(NoData, NoData) = default;
};

}  // namespace vorlane_desktop::service

namespace vorlane_model::json {

// Written as null; read only from null ("expected unit" otherwise).
template <>
struct Codec<vorlane_desktop::service::NoData> {
  static void write(JsonWriter& out, vorlane_desktop::service::NoData) { out.null(); }
  static JsonResult<vorlane_desktop::service::NoData> read(const Node& node);
};

}  // namespace vorlane_model::json
