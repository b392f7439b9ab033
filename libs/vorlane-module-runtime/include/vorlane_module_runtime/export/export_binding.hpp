#pragma once

#include <cstdint>

#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_module_runtime::export_ {

// The worker protocol and export contract this runtime speaks.
inline constexpr std::uint32_t kWorkerProtocol = 1;
inline constexpr std::uint32_t kExportContract = 1;

// What a caller keeps of a bound export module to bind exactly the same
// version again (an export's retry).
struct ExportBinding {
  vorlane_module_contracts::manifest::ModuleRef module_ref;
  std::uint32_t worker_protocol = kWorkerProtocol;
  std::uint32_t export_contract = kExportContract;

  friend bool operator==(const ExportBinding&, const ExportBinding&) = default;
};

}  // namespace vorlane_module_runtime::export_
