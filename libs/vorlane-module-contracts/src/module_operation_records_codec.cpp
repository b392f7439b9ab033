/*
 * Writes module operation snapshots and activation receipts as JSON. Both codecs define only write
 * here, each passing the record to its constant field table, so the tables settle which keys
 * appear in the output.
 */
#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_module_contracts/manifest/module_operation_records.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::manifest::ActivationReceipt;
using vorlane_module_contracts::manifest::ModuleOperationSnapshot;

// The error field has no omission marker, unlike the optional fields of the manifest tables.
// Adding one would change the shape that consumers of the snapshot see.
constexpr auto kModuleOperationSnapshot = record_fields(
    "ModuleOperationSnapshot", field("operation_id", &ModuleOperationSnapshot::operation_id),
    field("state", &ModuleOperationSnapshot::state),
    field("revision", &ModuleOperationSnapshot::revision),
    field("completed_bytes", &ModuleOperationSnapshot::completed_bytes),
    field("total_bytes", &ModuleOperationSnapshot::total_bytes),
    field("error", &ModuleOperationSnapshot::error));

// Both records use the keys operation_id and revision, so a rename in one table should be weighed
// against the other.
constexpr auto kActivationReceipt =
    record_fields("ActivationReceipt", field("operation_id", &ActivationReceipt::operation_id),
                  field("revision", &ActivationReceipt::revision));

}  // namespace

void Codec<ModuleOperationSnapshot>::write(JsonWriter& out,
                                           const ModuleOperationSnapshot& snapshot) {
  kModuleOperationSnapshot.write(out, snapshot);
}

void Codec<ActivationReceipt>::write(JsonWriter& out, const ActivationReceipt& receipt) {
  kActivationReceipt.write(out, receipt);
}

}  // namespace vorlane_model::json
