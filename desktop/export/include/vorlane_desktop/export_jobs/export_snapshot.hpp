#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::export_jobs {

inline constexpr std::string_view kPhasePreparing = "preparing";
inline constexpr std::string_view kPhaseExporting = "exporting";
inline constexpr std::string_view kPhaseReady = "ready";
inline constexpr std::string_view kPhaseCancelled = "cancelled";
inline constexpr std::string_view kPhaseFailed = "failed";

// The progress record of one export job, copied out to the panels.
struct ExportSnapshot {
  // Random UUID v4, hyphenated lower-case.
  std::string id;
  std::string phase;
  // "dictionary.mdx" (export module) or "dictionary.dsl" (DSL writer).
  std::string file_name;
  // 0 to 100, never lowered during a job.
  std::uint8_t percent = 0;
  // The published folder's path, on success.
  std::optional<std::string> result;
  std::optional<vorlane_model::error::AppError> error;
  bool can_retry = false;

  [[nodiscard]] bool running() const {
    return phase == kPhasePreparing || phase == kPhaseExporting;
  }

  friend bool operator==(const ExportSnapshot&, const ExportSnapshot&) = default;
};

// The JSON keys, always all seven and in this order.
inline constexpr std::array<std::string_view, 7> kExportSnapshotKeys = {
    "id", "phase", "file_name", "percent", "result", "error", "can_retry"};

}  // namespace vorlane_desktop::export_jobs

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::export_jobs::ExportSnapshot> {
  static void write(JsonWriter& out, const vorlane_desktop::export_jobs::ExportSnapshot& snapshot);
  static JsonResult<vorlane_desktop::export_jobs::ExportSnapshot> read(const Node& node);
};

}  // namespace vorlane_model::json
