/*
 * Fills a dispatch table with the commands module panels call. Each entry names the request type
 * to decode, where the work runs and a closure over the UI host; the shared frame decodes, finds
 * the host and wraps the result into a reply. A closure that names an existing session passes it
 * to admit, with the call's channel, before it acts on that session. Some lookups also bring an
 * answer of their own for the time when no host is in the slot.
 */
#include "vorlane_desktop/module_commands/panel_commands.hpp"

#include <string>
#include <vector>

#include "panel_frame.hpp"
#include "vorlane_desktop/module_commands/panel_requests.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::module_commands {

namespace {

using detail::panel_body;
using detail::Runs;
using module_service::ModuleUiService;
using service::NoData;
using vorlane_model::error::Result;
using Text = std::string;
using MaybeRef = std::optional<vorlane_module_contracts::manifest::ModuleRef>;

// Answers the probe while no host is in the slot: a successful reply with an empty list, so the
// caller meets no failure.
dispatch::CommandAnswer no_grants() {
  return commands::reply(Result<std::vector<module_service::UiSessionGrant>>(
      std::vector<module_service::UiSessionGrant>()));
}
// An empty MaybeRef is a success too. It has the type a lookup replies with, so a caller reads
// both answers the same way.
dispatch::CommandAnswer no_panel() {
  return commands::reply(Result<MaybeRef>(MaybeRef()));
}

// Every command that names a session first admits the call's channel: a
// session answers only the channel of the panel it belongs to. The two
// that never fail ignore a call from any other.
void add_session_commands(dispatch::BodyTable& bodies) {
  // No session exists yet, so there is nothing to admit; the channel goes to open_ui itself.
  bodies.add("module_open_ui", panel_body<OpenUi>(Runs::on_pool, [](ModuleUiService& host, OpenUi r,
                                                                    const Text& channel) {
               return host.open_ui(r.module_ref, r.read_only, r.state, channel);
             }));
  bodies.add(
      "module_ready",
      panel_body<Ready>(Runs::on_pool,
                        [](ModuleUiService& host, Ready r, const Text& channel) -> Result<void> {
                          // A refusal leaves the closure here with admit's error, so ready is not
                          // reached from a foreign channel.
                          VORLANE_TRY(host.admit(r.session, channel));
                          return host.ready(r.session, r.module_id, r.version, r.state);
                        }));
  bodies.add("module_events",
             panel_body<Text>(Runs::on_pool,
                              [](ModuleUiService& host, Text id, const Text& channel)
                                  -> Result<std::vector<vorlane_model::jobs::JobEvent>> {
                                VORLANE_TRY(host.admit(id, channel));
                                return host.events(id);
                              }));
  // Inline work holds the calling task until it returns, so reading and saving the view state have
  // to stay short. Work that may block belongs on the pool.
  bodies.add("module_view_state",
             panel_body<Text>(Runs::inline_work,
                              [](ModuleUiService& host, Text id,
                                 const Text& channel) -> Result<vorlane_model::json::Value> {
                                VORLANE_TRY(host.admit(id, channel));
                                return host.view_state(id);
                              }));
  bodies.add("module_save_state",
             panel_body<ViewState>(
                 Runs::inline_work,
                 [](ModuleUiService& host, ViewState r, const Text& channel) -> Result<void> {
                   VORLANE_TRY(host.admit(r.session, channel));
                   return host.save_state(r.session, r.state);
                 }));
  bodies.add("module_cancel_call",
             panel_body<Cancel>(Runs::inline_work,
                                [](ModuleUiService& host, Cancel r, const Text& channel) {
                                  // The refusal is tested but not passed on: the reply is a
                                  // success whether or not the cancel was handed to the host.
                                  if (host.admit(r.session, channel))
                                    host.cancel_call(r.session, r.call_id);
                                  return Result<void>();
                                }));
  bodies.add(
      "module_release",
      panel_body<Release>(
          Runs::on_pool, [](ModuleUiService& host, Release r, const Text& channel) -> Result<void> {
            // The session is admitted, not the lease; the lease is then released under that
            // session.
            VORLANE_TRY(host.admit(r.session, channel));
            return host.release_article(r.session, r.lease);
          }));
  bodies.add("module_close", panel_body<Text>(Runs::on_pool, [](ModuleUiService& host, Text id,
                                                                const Text& channel) {
               // As with a cancel, a refused session is skipped and still answered with success,
               // so a caller cannot tell from the reply whether anything was closed.
               if (host.admit(id, channel)) host.close(id);
               return Result<void>();
             }));
}

// Without a host, three of these four answer with an empty result through the third argument of
// panel_body. module_ui_payload passes none, so it gives the unconfigured failure instead.
void add_panel_lookups(dispatch::BodyTable& bodies) {
  bodies.add("module_probe_requests",
             panel_body<NoData>(
                 Runs::inline_work,
                 [](ModuleUiService& host, NoData, const Text& channel) {
                   // The wrap is needed because answer_of deduces its type from a Result and would
                   // not accept a bare vector.
                   return Result<std::vector<module_service::UiSessionGrant>>(
                       host.probe_requests(channel));
                 },
                 no_grants));
  bodies.add("module_ui_payload",
             panel_body<Text>(Runs::on_pool,
                              [](ModuleUiService& host, Text id,
                                 const Text& channel) -> Result<module_assets::UiPayload> {
                                // The session handle goes at once; no
                                // permission is needed.
                                VORLANE_TRY(host.admit(id, channel));
                                // Only the success of this step counts: its value is dropped, and
                                // the payload is then asked for by the same id. Admission comes
                                // first, so a foreign channel learns nothing of the session's
                                // state.
                                VORLANE_TRY(host.verified_session(id));
                                return host.assets().payload(id);
                              }));
  bodies.add("module_converter", panel_body<NoData>(
                                     Runs::on_pool,
                                     [](ModuleUiService& host, NoData, const Text&) {
                                       // The lookup goes by capability and names no session, so
                                       // the channel is left unused.
                                       return panel_reference(host, "panel.converter");
                                     },
                                     no_panel));
  // The reader is the one panel a fresh installation must find, so the
  // starter modules are placed first.
  bodies.add("module_reader",
             panel_body<NoData>(
                 Runs::on_pool,
                 [](ModuleUiService& host, NoData, const Text&) -> Result<MaybeRef> {
                   // If placing them fails, that error is the answer and the lookup is not made.
                   VORLANE_TRY(host.prepare_starter());
                   return panel_reference(host, "panel.reader");
                 },
                 no_panel));
}

}  // namespace

// Takes the host as const and places no starter modules. A caller that depends on them has to run
// prepare_starter first, as module_reader does.
Result<MaybeRef> panel_reference(const ModuleUiService& host, std::string_view capability) {
  return host.panel_reference(capability);
}

// The host is looked up on each call and not here, so the table may be filled before ModuleUiState
// holds one.
void add_panel_commands(dispatch::BodyTable& bodies) {
  add_session_commands(bodies);
  add_panel_lookups(bodies);
  add_module_call_command(bodies);
}

}  // namespace vorlane_desktop::module_commands
