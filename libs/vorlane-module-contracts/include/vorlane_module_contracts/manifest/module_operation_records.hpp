#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_operation_state.hpp"

namespace vorlane_module_contracts::manifest {

// The progress of one operation as the page sees it. Written only.
struct ModuleOperationSnapshot {
  std::string operation_id;
  ModuleOperationState state = ModuleOperationState::planned;
  std::uint64_t revision = 0;
  std::uint64_t completed_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<vorlane_model::error::AppError> error;  // failed or cancelled only
};

// The result of an operation that switched the active set. Written only.
struct ActivationReceipt {
  std::string operation_id;
  std::uint64_t revision = 0;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

// All six keys always, "error" null when there is none.
template <>
struct Codec<vorlane_module_contracts::manifest::ModuleOperationSnapshot> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::manifest::ModuleOperationSnapshot& snapshot);
};

template <>
struct Codec<vorlane_module_contracts::manifest::ActivationReceipt> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::manifest::ActivationReceipt& receipt);
};

}  // namespace vorlane_model::json
