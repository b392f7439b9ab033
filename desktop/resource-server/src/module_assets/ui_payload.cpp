/*
 * Maps UiPayload to and from JSON through one field table, so writing and reading share the same
 * two names, "javascript" and "css"; a change to the table affects both directions.
 */
#include "vorlane_desktop/module_assets/ui_payload.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {
namespace {

using vorlane_desktop::module_assets::UiPayload;

constexpr auto kUiPayload = record_fields("UiPayload", field("javascript", &UiPayload::javascript),
                                          field("css", &UiPayload::css));

}  // namespace

void Codec<UiPayload>::write(JsonWriter& out, const UiPayload& payload) {
  kUiPayload.write(out, payload);
}

JsonResult<UiPayload> Codec<UiPayload>::read(const Node& node) {
  return kUiPayload.read(node);
}

}  // namespace vorlane_model::json
