/*
 * Writes a ModuleSpaceEstimate as JSON through a constant table that pairs each key with a member
 * pointer. A member that has no row in the table does not reach the output.
 */
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_modules/installer/space_estimate.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_modules::installer::ModuleSpaceEstimate;

constexpr auto kSpaceEstimate = record_fields(
    "ModuleSpaceEstimate", field("download_bytes", &ModuleSpaceEstimate::download_bytes),
    field("unpacked_bytes", &ModuleSpaceEstimate::unpacked_bytes),
    field("total_bytes", &ModuleSpaceEstimate::total_bytes));

}  // namespace

void Codec<ModuleSpaceEstimate>::write(JsonWriter& out, const ModuleSpaceEstimate& space) {
  kSpaceEstimate.write(out, space);
}

}  // namespace vorlane_model::json
