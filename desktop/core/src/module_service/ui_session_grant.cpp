/*
 * Writes a UiSessionGrant as JSON and reads it back through one constant field table, so both
 * directions share the same keys. The two codec functions hold no logic of their own.
 */
#include "vorlane_desktop/module_service/ui_session_grant.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_desktop::module_service::UiSessionGrant;

// The keys are camelCase where the members are snake_case, so the pairing is spelled out. Unlike
// two fields of ViewState, none here is marked as defaulted.
constexpr auto kGrant = record_fields("UiSessionGrant", field("session", &UiSessionGrant::session),
                                      field("assetBase", &UiSessionGrant::asset_base),
                                      field("sdkMajor", &UiSessionGrant::sdk_major),
                                      field("moduleRef", &UiSessionGrant::module_ref),
                                      field("permissions", &UiSessionGrant::permissions),
                                      field("readOnly", &UiSessionGrant::read_only),
                                      field("resourceOrigin", &UiSessionGrant::resource_origin),
                                      field("state", &UiSessionGrant::state));

}  // namespace

void Codec<UiSessionGrant>::write(JsonWriter& out, const UiSessionGrant& grant) {
  kGrant.write(out, grant);
}
JsonResult<UiSessionGrant> Codec<UiSessionGrant>::read(const Node& node) {
  return kGrant.read(node);
}

}  // namespace vorlane_model::json
