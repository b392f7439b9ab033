/*
 * Ties the export records to their JSON form through constexpr field tables, each pairing a key
 * with a member pointer. The codecs hold no logic of their own: they hand the record or the parsed
 * node to its table. A snapshot goes both ways through one table, so the keys written and the keys
 * read can't drift apart, while an installed export request gets a reader here.
 */
#include <algorithm>

#include "vorlane_desktop/export_jobs/export_snapshot.hpp"
#include "vorlane_desktop/export_jobs/export_tasks.hpp"
#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_desktop::export_jobs::ExportSnapshot;
using vorlane_desktop::export_jobs::InstalledExport;

constexpr auto kExportSnapshot = record_fields(
    "ExportSnapshot", field("id", &ExportSnapshot::id), field("phase", &ExportSnapshot::phase),
    field("file_name", &ExportSnapshot::file_name), field("percent", &ExportSnapshot::percent),
    field("result", &ExportSnapshot::result), field("error", &ExportSnapshot::error),
    field("can_retry", &ExportSnapshot::can_retry));

// std::ranges::equal compares order and length too, so adding, dropping or moving a key in one
// list alone stops the build.
static_assert(std::ranges::equal(kExportSnapshot.keys(),
                                 vorlane_desktop::export_jobs::kExportSnapshotKeys),
              "the published snapshot keys are the table's");

// InstalledTask::make finds the package by the first two fields, which carry neither of the marks
// given to name and target.
constexpr auto kInstalledExport =
    record_fields("InstalledExport", field("dictionary_id", &InstalledExport::dictionary_id),
                  field("dictionary_version", &InstalledExport::dictionary_version),
                  field("name", &InstalledExport::name).optional(),
                  field("target", &InstalledExport::target).defaulted());

}  // namespace

void Codec<ExportSnapshot>::write(JsonWriter& out, const ExportSnapshot& snapshot) {
  kExportSnapshot.write(out, snapshot);
}

JsonResult<ExportSnapshot> Codec<ExportSnapshot>::read(const Node& node) {
  return kExportSnapshot.read(node);
}

JsonResult<InstalledExport> Codec<InstalledExport>::read(const Node& node) {
  return kInstalledExport.read(node);
}

}  // namespace vorlane_model::json
