/*
 * Writes a DownloadProgress to JSON and reads it back through one shared field table, so both
 * directions use the same names.
 */
#include "vorlane_desktop/import_sources/download_progress.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_desktop::import_sources::DownloadProgress;

// Renaming a key here changes both what is written and what is read.
constexpr auto kProgress = record_fields(
    "DownloadProgress", field("file_name", &DownloadProgress::file_name),
    field("completed", &DownloadProgress::completed), field("total", &DownloadProgress::total));

}  // namespace

void Codec<DownloadProgress>::write(JsonWriter& out, const DownloadProgress& value) {
  kProgress.write(out, value);
}
JsonResult<DownloadProgress> Codec<DownloadProgress>::read(const Node& node) {
  return kProgress.read(node);
}

}  // namespace vorlane_model::json
