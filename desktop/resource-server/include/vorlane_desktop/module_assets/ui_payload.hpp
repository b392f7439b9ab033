#pragma once

#include <optional>
#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::module_assets {

// A panel's script and style sheet as text: the page evaluates and installs
// them itself, so they never travel over the asset server's HTTP.
struct UiPayload {
  std::string javascript;
  std::optional<std::string> css;  // null when the manifest lists none

  friend bool operator==(const UiPayload&, const UiPayload&) = default;
};

}  // namespace vorlane_desktop::module_assets

namespace vorlane_model::json {

// {"javascript","css"} in that order; "css" is null when absent.
template <>
struct Codec<vorlane_desktop::module_assets::UiPayload> {
  static void write(JsonWriter& out, const vorlane_desktop::module_assets::UiPayload& payload);
  static JsonResult<vorlane_desktop::module_assets::UiPayload> read(const Node& node);
};

}  // namespace vorlane_model::json
