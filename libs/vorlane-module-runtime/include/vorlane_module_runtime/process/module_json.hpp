#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_module_runtime::process {

// The most of "module.json" a run reads, as package verification allows.
inline constexpr std::uint64_t kMaxModuleJsonBytes = 1'048'576;

// The bytes of `root`/"module.json", read without following a final link
// and never more than the limit plus one byte. Fails with
// module_manifest_invalid "Метаданные модуля слишком велики" over the limit,
// else with the I/O conversion.
[[nodiscard]] vorlane_model::error::Result<std::string> read_module_json(
    const std::filesystem::path& root);

}  // namespace vorlane_module_runtime::process
