/*
 * Maps the panel commands' request records to and from JSON. Each record has one constexpr field
 * table, and its codec hands both directions to that table, so reading and writing cannot drift
 * apart in field names. A new field has to be added to the table as well as to the struct, or it
 * is neither read nor written.
 */
#include "vorlane_desktop/module_commands/panel_requests.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

namespace mc = vorlane_desktop::module_commands;

// Only module_ref must be sent; the two defaulted fields may be left out.
constexpr auto kOpenUi = record_fields("OpenUi", field("module_ref", &mc::OpenUi::module_ref),
                                       field("read_only", &mc::OpenUi::read_only).defaulted(),
                                       field("state", &mc::OpenUi::state).defaulted());
// A panel may report ready without a state, but not without its session, module id and version.
constexpr auto kReady = record_fields(
    "Ready", field("session", &mc::Ready::session), field("module_id", &mc::Ready::module_id),
    field("version", &mc::Ready::version), field("state", &mc::Ready::state).defaulted());
// Here state is not defaulted, unlike in Ready: a save that forgets it is refused, where a default
// would replace the stored state.
constexpr auto kViewState = record_fields("ViewState", field("session", &mc::ViewState::session),
                                          field("state", &mc::ViewState::state));
constexpr auto kRelease = record_fields("Release", field("session", &mc::Release::session),
                                        field("lease", &mc::Release::lease));
// call_id has to repeat the one sent in the UiCall, since session and call_id together are all
// that cancel_call gets.
constexpr auto kCancel = record_fields("Cancel", field("session", &mc::Cancel::session),
                                       field("call_id", &mc::Cancel::call_id));
// No field is defaulted, so a call without arguments still has to send args.
constexpr auto kUiCall = record_fields(
    "UiCall", field("session", &mc::UiCall::session), field("call_id", &mc::UiCall::call_id),
    field("method", &mc::UiCall::method), field("args", &mc::UiCall::args));

}  // namespace

void Codec<mc::OpenUi>::write(JsonWriter& out, const mc::OpenUi& value) {
  kOpenUi.write(out, value);
}
JsonResult<mc::OpenUi> Codec<mc::OpenUi>::read(const Node& node) {
  return kOpenUi.read(node);
}
void Codec<mc::Ready>::write(JsonWriter& out, const mc::Ready& value) {
  kReady.write(out, value);
}
JsonResult<mc::Ready> Codec<mc::Ready>::read(const Node& node) {
  return kReady.read(node);
}
void Codec<mc::ViewState>::write(JsonWriter& out, const mc::ViewState& value) {
  kViewState.write(out, value);
}
JsonResult<mc::ViewState> Codec<mc::ViewState>::read(const Node& node) {
  return kViewState.read(node);
}
void Codec<mc::Release>::write(JsonWriter& out, const mc::Release& value) {
  kRelease.write(out, value);
}
JsonResult<mc::Release> Codec<mc::Release>::read(const Node& node) {
  return kRelease.read(node);
}
void Codec<mc::Cancel>::write(JsonWriter& out, const mc::Cancel& value) {
  kCancel.write(out, value);
}
JsonResult<mc::Cancel> Codec<mc::Cancel>::read(const Node& node) {
  return kCancel.read(node);
}
void Codec<mc::UiCall>::write(JsonWriter& out, const mc::UiCall& value) {
  kUiCall.write(out, value);
}
JsonResult<mc::UiCall> Codec<mc::UiCall>::read(const Node& node) {
  return kUiCall.read(node);
}

}  // namespace vorlane_model::json
