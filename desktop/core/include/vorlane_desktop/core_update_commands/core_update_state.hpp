#pragma once

#include <memory>
#include <string>

#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::core_update_runtime {
// The Core update runtime (core_update_runtime/core_update_runtime.hpp).
class CoreUpdateRuntime;
}  // namespace vorlane_desktop::core_update_runtime

namespace vorlane_desktop::core_update_commands {

// The shared state of the Core update commands: the runtime, or none in a
// build without update trust. Not a slot: closing the profile leaves it.
struct CoreUpdateState {
  std::shared_ptr<core_update_runtime::CoreUpdateRuntime> runtime;
};

// The runtime of the application's Core update state; in a build without
// one, core_updater_unconfigured "В этой сборке не настроены ключи доверия
// обновлений Core", the first answer of every update step.
[[nodiscard]] vorlane_model::error::Result<std::shared_ptr<core_update_runtime::CoreUpdateRuntime>>
runtime_of(const app::SharedState& state);

// The data of the two Core testing hooks.
struct ValidationCorePaths {
  std::string candidate;
  std::string previous;
};

}  // namespace vorlane_desktop::core_update_commands

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::core_update_commands::ValidationCorePaths> {
  static JsonResult<vorlane_desktop::core_update_commands::ValidationCorePaths> read(
      const Node& node);
};

}  // namespace vorlane_model::json
