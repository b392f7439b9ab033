#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_module_sdk::protocol {

// The most of "module.json" either side of a run reads, as package
// verification allows.
inline constexpr std::uint64_t kMaxModuleJsonBytes = 1'048'576;

// The bytes of `root`/"module.json", read without following a final link
// and never more than the limit plus one byte. Fails with
// module_manifest_invalid "Метаданные модуля слишком велики" over the limit,
// else with the I/O conversion.
[[nodiscard]] vorlane_model::error::Result<std::string> read_module_json(
    const std::filesystem::path& root);

// Waits until `fd` is readable (or at its end), looking at `stop` every
// 100 ms; fails with worker_reader_stopped once `stop` is set. A reader of a
// pipe whose peer may keep it open without writing waits here.
[[nodiscard]] vorlane_model::error::Result<void> wait_readable(int fd,
                                                               const std::atomic<bool>& stop);

}  // namespace vorlane_module_sdk::protocol
