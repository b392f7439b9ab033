#pragma once

#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_desktop::core_update_runtime {

// What the Core update panel reads first: the running Core, and whether
// this build can update itself and how.
struct CoreStatus {
  std::string version;
  std::string build_id;
  // The build has a runtime, a release channel and the key that signs its
  // releases; without them every check and install is refused.
  bool configured = false;
  // Configured, and releases come from the channel rather than from
  // descriptor files the user chooses.
  bool online = false;
  vorlane_model::json::Value recovery;  // always null in this build
};

// The status of a build without a runtime: the program's version, and
// nothing configured.
[[nodiscard]] CoreStatus unconfigured_status();

}  // namespace vorlane_desktop::core_update_runtime

namespace vorlane_model::json {

// The keys in the order of the fields.
template <>
struct Codec<vorlane_desktop::core_update_runtime::CoreStatus> {
  static void write(JsonWriter& out, const vorlane_desktop::core_update_runtime::CoreStatus& value);
};

}  // namespace vorlane_model::json
