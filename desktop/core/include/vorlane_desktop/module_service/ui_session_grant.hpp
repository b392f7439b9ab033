#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_desktop::module_service {

// What the page mounts a panel with: the reply of `module_open_ui` and the
// items of `module_probe_requests`. The one record of the panel surface
// whose JSON keys are camelCase, as the panels' SDK reads them.
struct UiSessionGrant {
  std::string session;     // random version-4 UUID, lower-case hyphenated
  std::string asset_base;  // "http://127.0.0.1:<port>/<session>/"
  std::uint32_t sdk_major = 1;
  vorlane_module_contracts::manifest::ModuleRef module_ref;
  std::vector<std::string> permissions;  // the manifest's, in its order
  bool read_only = false;
  std::string resource_origin;       // "http://127.0.0.1:<port>", no path
  vorlane_model::json::Value state;  // the validated view state, or null

  friend bool operator==(const UiSessionGrant&, const UiSessionGrant&) = default;
};

}  // namespace vorlane_desktop::module_service

namespace vorlane_model::json {

// {"session","assetBase","sdkMajor","moduleRef","permissions","readOnly",
// "resourceOrigin","state"} in that order.
template <>
struct Codec<vorlane_desktop::module_service::UiSessionGrant> {
  static void write(JsonWriter& out, const vorlane_desktop::module_service::UiSessionGrant& grant);
  static JsonResult<vorlane_desktop::module_service::UiSessionGrant> read(const Node& node);
};

}  // namespace vorlane_model::json
