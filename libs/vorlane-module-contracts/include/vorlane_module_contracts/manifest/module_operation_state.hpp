#pragma once

#include <array>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_contracts::manifest {

// The step a module operation is in. The registry stores the quoted JSON
// name and selects unfinished operations by comparing those texts, so the
// names are a storage format.
enum class ModuleOperationState {
  planned,
  downloading,
  verified,
  staged,
  probing,
  prepared,
  committed,
  ready,
  failed,
  cancelled,
  rolling_back,
  rolled_back,
};

// "ready", "failed", "cancelled" and "rolled_back" end an operation; start-up
// recovery takes up every other state.
[[nodiscard]] constexpr bool ends_operation(ModuleOperationState state) {
  using enum ModuleOperationState;
  return state == ready || state == failed || state == cancelled || state == rolled_back;
}

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

template <>
struct EnumNames<vorlane_module_contracts::manifest::ModuleOperationState> {
  static constexpr std::string_view type_name = "ModuleOperationState";
  static constexpr std::array<std::string_view, 12> names = {
      "planned",   "downloading", "verified", "staged",    "probing",      "prepared",
      "committed", "ready",       "failed",   "cancelled", "rolling_back", "rolled_back"};
};

}  // namespace vorlane_model::json
