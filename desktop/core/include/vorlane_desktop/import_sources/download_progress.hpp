#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::import_sources {

// How far a panel's link download has come, as the host method
// "source_download" reports it.
struct DownloadProgress {
  std::string file_name;
  std::uint64_t completed = 0;
  std::optional<std::uint64_t> total;  // null while the length is unknown

  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// The import source a panel is still staging, and a clipboard candidate's
// input; kept by the UI session, made by the import staging.
struct PendingSource;
struct ClipboardInput;

}  // namespace vorlane_desktop::import_sources

namespace vorlane_model::json {

// {"file_name","completed","total"}.
template <>
struct Codec<vorlane_desktop::import_sources::DownloadProgress> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::import_sources::DownloadProgress& value);
  static JsonResult<vorlane_desktop::import_sources::DownloadProgress> read(const Node& node);
};

}  // namespace vorlane_model::json
