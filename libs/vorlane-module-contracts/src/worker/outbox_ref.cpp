/*
 * Maps an outbox reference to JSON and back through one field table, so both directions share the
 * same five keys. It carries the values only; whether they fit the file they describe is for other
 * code to check.
 */
#include "vorlane_module_contracts/worker/outbox_ref.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::wire::OutboxRefV1;

constexpr auto kOutboxRef =
    record_fields("OutboxRefV1", field("path", &OutboxRefV1::path),
                  field("bytes", &OutboxRefV1::bytes), field("sha256", &OutboxRefV1::sha256),
                  field("ordinal", &OutboxRefV1::ordinal), field("type", &OutboxRefV1::type));

}  // namespace

void Codec<OutboxRefV1>::write(JsonWriter& out, const OutboxRefV1& ref) {
  kOutboxRef.write(out, ref);
}
JsonResult<OutboxRefV1> Codec<OutboxRefV1>::read(const Node& node) {
  return kOutboxRef.read(node);
}

}  // namespace vorlane_model::json
