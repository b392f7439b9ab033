#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_module_contracts/manifest/module_operation_records.hpp"

namespace vorlane_model::json {

using vorlane_module_contracts::manifest::ActivationReceipt;
using vorlane_module_contracts::manifest::ModuleOperationSnapshot;

void Codec<ModuleOperationSnapshot>::write(JsonWriter& out,
                                           const ModuleOperationSnapshot& snapshot) {
  ObjectWriter(out)
      .field("operation_id", snapshot.operation_id)
      .field("state", snapshot.state)
      .field("revision", snapshot.revision)
      .field("completed_bytes", snapshot.completed_bytes)
      .field("total_bytes", snapshot.total_bytes)
      .field("error", snapshot.error);
}

void Codec<ActivationReceipt>::write(JsonWriter& out, const ActivationReceipt& receipt) {
  ObjectWriter(out).field("operation_id", receipt.operation_id).field("revision", receipt.revision);
}

}  // namespace vorlane_model::json
