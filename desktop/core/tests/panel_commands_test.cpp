/*
 * Drives the panel commands by name and JSON text, as a page would, against a host that has a
 * panel to open. A test usually opens a session, passes its id to the other commands, and checks
 * the raw answer, the refusal code or the host's own session record. Two kinds of refusal are told
 * apart: arguments that cannot be read give a bare JSON string, while a command that understood
 * its arguments gives an error with a code. The later tests add the bridge channel, which decides
 * whether a session can be reached.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui_host_fixture.hpp"

namespace vorlane_desktop::testing {
namespace {

class PanelCommandsTest : public UiHostTest {
 protected:
  // Opens panel_ and returns the session id that the other commands take. It checks with EXPECT
  // because gtest's ASSERT macros return without a value and so do not compile in a function that
  // returns a string.
  std::string open_session() {
    // read_only is left out here, so every session opened this way gets the default grant.
    auto got = data("module_open_ui", R"({"module_ref":)" + json::to_compact(panel_) + "}");
    EXPECT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
    return got.value()["data"]["session"].get<std::string>();
  }
  // Turns an id into a JSON string literal, which is the whole `data` of the commands that take
  // nothing but a session.
  static std::string quoted(const std::string& text) { return json::to_compact(text); }
  // An enveloped call of version 1 through the bridge channel `channel`.
  Called on(const std::string& channel, const std::string& command, const std::string& data_json) {
    // The data is pasted in as raw JSON, so `null`, an array or an object can each be passed as
    // they are.
    auto sent =
        send(command, R"({"request":{"api_version":1,"data":)" + data_json + "}}", "main", channel);
    return wait(sent);
  }
};

// Walks one session from opening to after its close. The order matters: the commands that need a
// live session come before module_close, and two of them are repeated afterwards to see them
// refused.
TEST_F(PanelCommandsTest, ASessionThroughTheCommands) {
  const std::string id = open_session();
  // The request did not mention read_only, so this pins the default as a writable session.
  EXPECT_EQ(session(id)->grant.read_only, false);
  const std::string ready = R"(["S",")" + std::string(kPanel) + R"(","1.0.0"])";
  // In the text `["S","...` the S stands at index 2, after the bracket and the quote, so replacing
  // one character there puts the real id in its place.
  auto got = data("module_ready", std::string(ready).replace(2, 1, id));
  ASSERT_TRUE(got.answer->resolved) << got.answer->json;
  // Compared as text, so the order of the keys and the form of the numbers count too.
  EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":null,"t_service_ms":0.0})");
  EXPECT_TRUE(session(id)->ready);
  EXPECT_EQ(data("module_events", quoted(id)).answer->json,
            R"({"api_version":1,"data":[],"t_service_ms":0.0})");
  EXPECT_EQ(data("module_save_state", R"({"state":null,"session":)" + quoted(id) + "}").code(),
            "<none>");
  // The null saved just above reads back as null, not as an error.
  EXPECT_EQ(data("module_view_state", quoted(id)).value()["data"], nullptr);
  // The refusal concerns the lease and not the session, so the session itself was found.
  EXPECT_EQ(data("module_release", json::Value::array({id, "lease"}).dump()).code(),
            "module_lease_invalid");
  // No call "1" was ever made; cancelling an unknown call still resolves.
  EXPECT_TRUE(data("module_cancel_call", json::Value::array({id, "1"}).dump()).answer->resolved);
  auto payload = data("module_ui_payload", quoted(id));
  ASSERT_TRUE(payload.answer->resolved) << payload.answer->json;
  EXPECT_EQ(payload.value()["data"]["javascript"], "export default function mount() {}\n");
  EXPECT_EQ(payload.value()["data"]["css"], nullptr);
  EXPECT_TRUE(data("module_close", quoted(id)).answer->resolved);
  // A second close resolves as well, so a page may close without knowing whether it already did.
  // Other commands on the closed session are refused, as the next two checks show.
  EXPECT_TRUE(data("module_close", quoted(id)).answer->resolved);
  EXPECT_EQ(data("module_view_state", quoted(id)).code(), "module_session_closed");
  EXPECT_EQ(data("module_ui_payload", quoted(id)).code(), "module_session_closed");
}

// A record may come as an object or as an array with its fields by position. Trailing optional
// fields may be missing from the array, but a required one may not, even where null is a valid
// value: `[id,null]` saves a state, while `[id]` is refused. An element too many is refused too,
// as the five-element module_ready shows.
TEST_F(PanelCommandsTest, RecordsReadTheirArrayForms) {
  const std::string id = open_session();
  struct Case {
    const char* command;
    std::string data;
    // True when the arguments cannot be read, which gives a plain string. False says just that the
    // record was read and the answer is not a string.
    bool refused;
  };
  // The rows share one session and run in order, so none of them may close it.
  const Case cases[] = {
      {"module_ready", json::Value::array({id, kPanel, "1.0.0"}).dump(), false},
      {"module_ready", json::Value::array({id, kPanel, "1.0.0", nullptr}).dump(), false},
      {"module_ready", json::Value::array({id, kPanel, "1.0.0", nullptr, 1}).dump(), true},
      {"module_ready", json::Value::array({id, kPanel}).dump(), true},
      {"module_save_state", json::Value::array({id, nullptr}).dump(), false},
      {"module_save_state", json::Value::array({id}).dump(), true},
      {"module_save_state", R"({"session":)" + quoted(id) + "}", true},
      {"module_cancel_call", json::Value::array({id, 1}).dump(), true},
      {"module_open_ui", json::Value::array({json::to_value(panel_)}).dump(), false},
      {"module_open_ui", R"({"module_ref":)" + json::to_compact(panel_) + R"(,"read_only":"true"})",
       true},
      {"module_open_ui",
       R"({"module_ref":{"id":"Bad Id","version":"1.0.0","target":"any",)"
       R"("archive_sha256":"00"}})",
       true},
      {"module_call", json::Value::array({id, "1", "host_info"}).dump(), true},
      {"module_probe_requests", "{}", true},
      {"module_events", "5", true},
  };
  for (const auto& c : cases) {
    auto got = data(c.command, c.data);
    ASSERT_TRUE(got.answer) << c.command;
    EXPECT_EQ(got.value().is_string(), c.refused)
        << c.command << " " << c.data << " " << got.answer->json;
  }
}

// Pins the texts for two different failures: `data` sends a complete envelope whose record lacks a
// field, while `call` sends arguments without the `request` key at all. No session "s" exists, yet
// the answer names the missing field, so decoding comes before the session lookup.
TEST_F(PanelCommandsTest, ArgumentErrorsArePlainText) {
  EXPECT_EQ(data("module_save_state", R"({"session":"s"})").value(),
            "invalid args `request` for command `module_save_state`: missing field `state`");
  EXPECT_EQ(call("module_close", "{}").value(),
            "invalid args `request` for command `module_close`: command module_close missing "
            "required key request");
  EXPECT_TRUE(request("module_ready", R"({"api_version":1})").value().is_string());
}

// An unknown version is refused ahead of anything the command would find out later: a session that
// does not exist, a closed slot or a disabled hook.
TEST_F(PanelCommandsTest, TheVersionComesBeforeTheSlot) {
  for (const char* command : {"module_close", "module_events", "module_ui_payload"}) {
    EXPECT_EQ(request(command, R"({"api_version":2,"data":"s"})").code(), "unsupported_api_version")
        << command;
  }
  // With the slot closed, module_reader at version 1 answers null, as the next test shows, so the
  // refusal below can come from nothing but the version.
  ui_state_->slot.close();
  EXPECT_EQ(request("module_reader", R"({"api_version":3,"data":null})").code(),
            "unsupported_api_version");
  EXPECT_EQ(request("validation_probe_module", R"({"api_version":3,"data":"m"})").code(),
            "unsupported_api_version");
}

// The slot closes while a session is still open. Commands on a session then report the missing
// service instead of module_session_closed, and the queries for probes, reader and converter
// answer with empty data instead of an error.
TEST_F(PanelCommandsTest, AClosedSlotAnswersAsAnEmptyOne) {
  const std::string id = open_session();
  ui_state_->slot.close();
  EXPECT_EQ(data("module_close", quoted(id)).code(), "module_runtime_unconfigured");
  EXPECT_EQ(data("module_cancel_call", json::Value::array({id, "1"}).dump()).code(),
            "module_runtime_unconfigured");
  EXPECT_EQ(data("module_probe_requests", "null").answer->json,
            R"({"api_version":1,"data":[],"t_service_ms":0.0})");
  EXPECT_EQ(data("module_reader", "null").value()["data"], nullptr);
  EXPECT_EQ(data("module_converter", "null").value()["data"], nullptr);
}

// Having a working host does not switch the validation commands on. The first two calls are well
// formed and meet the disabled hook; -1 cannot be decoded, so it gets the plain text of an
// argument error before the hook is asked.
TEST_F(PanelCommandsTest, TheTestingHooksStayOffWithTheHost) {
  EXPECT_EQ(data("validation_probe_module", R"("m")").code(), "validation_disabled");
  EXPECT_EQ(data("validation_rollback_modules", "7").code(), "validation_disabled");
  EXPECT_TRUE(data("validation_rollback_modules", "-1").value().is_string());
}

TEST_F(PanelCommandsTest, PanelLookupsAndProbeGrants) {
  EXPECT_EQ(data("module_reader", "null").value()["data"], nullptr);
  // The module declares the reader panel alone, so the reader lookup changes from null to its
  // reference while the converter lookup stays null.
  const auto reader = install_active("ru.example.reader", "1.0.0", {}, {"panel.reader"});
  EXPECT_EQ(data("module_reader", "null").value()["data"], json::to_value(reader));
  EXPECT_EQ(data("module_converter", "null").value()["data"], nullptr);
  auto grant = host_ui_->open_ui(panel_, true, nullptr);
  ASSERT_TRUE(grant) << grant.error();
  // A queued grant reaches the page through module_probe_requests, which must hand it over
  // unchanged.
  host_ui_->queue_probe(*grant);
  auto got = data("module_probe_requests", "null");
  ASSERT_EQ(got.value()["data"].size(), 1u) << got.answer->json;
  EXPECT_EQ(got.value()["data"][0], json::to_value(*grant));
}

// A session answers only the bridge channel of the panel it was opened
// through (or whose probe grant it was handed out on): another panel's
// channel, or the page's own, meets a session that does not exist, writes
// nothing, and cannot close it or cancel its calls.
TEST_F(PanelCommandsTest, ASessionAnswersOnlyItsOwnPanelsChannel) {
  const std::string own = std::string(64, 'a');
  // Differs from `own` in the last of 64 characters, so a comparison that stops early would let it
  // through.
  const std::string other = std::string(63, 'a') + "b";
  auto opened = on(own, "module_open_ui", R"({"module_ref":)" + json::to_compact(panel_) + "}");
  ASSERT_TRUE(opened.answer && opened.answer->resolved) << opened.answer->json;
  const std::string id = opened.value()["data"]["session"].get<std::string>();
  const std::string ready = json::Value::array({id, kPanel, "1.0.0"}).dump();
  const std::string state = R"({"session":)" + quoted(id) +
                            R"(,"state":{"state_version":1,"query":"written","mode":"prefix",)"
                            R"("scope":{"type":"all","value":null}}})";
  struct Case {
    const char* command;
    std::string data;
  };
  const Case refused[] = {
      {"module_ready", ready},
      {"module_events", quoted(id)},
      {"module_view_state", quoted(id)},
      {"module_save_state", state},
      {"module_release", json::Value::array({id, "lease"}).dump()},
      {"module_ui_payload", quoted(id)},
      {"module_call", json::Value::array({id, "1", "host_info", nullptr}).dump()},
  };
  // A near miss, an empty channel and the first half of the right one.
  for (const std::string& channel : {other, std::string(), own.substr(0, 32)}) {
    for (const Case& c : refused) {
      EXPECT_EQ(on(channel, c.command, c.data).code(), "module_session_closed")
          << c.command << " through '" << channel << "'";
    }
    // Cancelling need only be answered here; whether it resolves is left open.
    EXPECT_TRUE(on(channel, "module_cancel_call", json::Value::array({id, "1"}).dump()).answer);
    // A foreign close resolves just like closing twice does, so its answer cannot show that it did
    // nothing. The check of `closed` after the loop does.
    EXPECT_TRUE(on(channel, "module_close", quoted(id)).answer->resolved);
  }
  // Read from the host's own record, because the commands' answers would not reveal a write that
  // was made and then refused.
  EXPECT_FALSE(session(id)->ready);
  EXPECT_EQ(session(id)->data.state, nullptr);
  EXPECT_FALSE(session(id)->closed);

  // The very texts refused above now pass, which shows that the channel was the reason and not the
  // data.
  EXPECT_TRUE(on(own, "module_ready", ready).answer->resolved);
  EXPECT_EQ(on(own, "module_save_state", state).code(), "<none>");
  EXPECT_EQ(on(own, "module_view_state", quoted(id)).value()["data"]["query"], "written");
  EXPECT_EQ(on(own, "module_call", json::Value::array({id, "1", "host_info", nullptr}).dump())
                .value()["api_version"],
            1);
  EXPECT_TRUE(on(own, "module_close", quoted(id)).answer->resolved);
  EXPECT_EQ(on(own, "module_view_state", quoted(id)).code(), "module_session_closed");
}

// The host opens this grant itself, so no channel is known at first. The channel that collects it
// from the probe queue becomes its owner.
TEST_F(PanelCommandsTest, AProbeGrantIsBoundToTheChannelThatTookIt) {
  auto grant = host_ui_->open_ui(panel_, true, nullptr);
  ASSERT_TRUE(grant) << grant.error();
  host_ui_->queue_probe(*grant);
  const std::string probe = std::string(64, 'c');
  // This call does the binding, so it has to come before the module_ready calls.
  ASSERT_EQ(on(probe, "module_probe_requests", "null").value()["data"].size(), 1u);
  const std::string ready = json::Value::array({grant->session, kPanel, "1.0.0"}).dump();
  // Both strangers are tried before the owner, while the session is still waiting to become ready.
  EXPECT_EQ(data("module_ready", ready).code(), "module_session_closed");
  EXPECT_EQ(on(std::string(64, 'd'), "module_ready", ready).code(), "module_session_closed");
  EXPECT_TRUE(on(probe, "module_ready", ready).answer->resolved);
  EXPECT_TRUE(session(grant->session)->ready);
}

// A refusal from the called method arrives as the command's own error code, not wrapped inside a
// successful reply.
TEST_F(PanelCommandsTest, ModuleCallAnswersTheMethodsOwnReply) {
  const std::string id = open_session();
  auto got = data("module_call", json::Value::array({id, "1", "Get_job", nullptr}).dump());
  EXPECT_EQ(got.code(), "module_permission_denied");
}

}  // namespace
}  // namespace vorlane_desktop::testing
