#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_operation_records.hpp"
#include "vorlane_module_contracts/manifest/module_set.hpp"

namespace vorlane_desktop::module_operations {

// A started module operation as the page sees it.
struct OperationStatus {
  std::string id;  // random UUID v4; the registry records the operation under it
  bool done = false;
  // Started with after_jobs and not yet through the wait for library work.
  bool waiting_jobs = false;
  // The registry's row of the operation; none until the registry holds one.
  std::optional<vorlane_module_contracts::manifest::ModuleOperationSnapshot> progress;
  std::optional<vorlane_module_contracts::manifest::ActivationReceipt> receipt;  // succeeded
  std::optional<vorlane_model::error::AppError> error;  // failed or cancelled
  vorlane_module_contracts::manifest::ModuleSet next;   // of the started plan
  // The started plan's base revision: read by the activation rollback,
  // never written to JSON.
  std::uint64_t base_revision = 0;
};

}  // namespace vorlane_desktop::module_operations

namespace vorlane_model::json {

// "id", "done", "waiting_jobs", "progress", "receipt", "error", "next", in
// that order, absent values as null. Written only.
template <>
struct Codec<vorlane_desktop::module_operations::OperationStatus> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::module_operations::OperationStatus& status);
};

}  // namespace vorlane_model::json
