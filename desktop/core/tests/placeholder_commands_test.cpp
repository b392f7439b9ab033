/*
 * Checks what the module and core update commands answer when their services are not set up. The
 * fixture registers the three states empty, and one table of commands, arguments and expected
 * answers is run twice: once at the supported version and once at an unknown one. Together the
 * tests fix an order of judgement: first the version, then the shape of the data, then limits on
 * the values, and the missing service last. Status and restart work without any service and are
 * tested on their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_harness.hpp"
#include "vorlane_desktop/commands/module_placeholder_commands.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/module_commands/module_ui_state.hpp"
#include "vorlane_desktop/module_operation_commands/module_control_state.hpp"

namespace vorlane_desktop::testing {
namespace {

// The panel commands and the module operations share the code module_runtime_unconfigured, so the
// message is what tells which of the two services is absent.
constexpr const char* kUi = "Для модулей не настроено доверие сборки";
constexpr const char* kOperations = "В этой сборке не настроен публичный корень доверия модулей";
constexpr const char* kUpdater = "В этой сборке не настроены ключи доверия обновлений Core";

// Must be readable as a module reference, or the answer would be an argument error and not the
// missing service.
constexpr const char* kOpenUi =
    R"({"module_ref":{"id":"ru.example.reader","version":"1.0.0","target":"any",)"
    R"("archive_sha256":"0000000000000000000000000000000000000000000000000000000000000000"}})";

// One command with its expected answer. With a message, `code` is the error code; without one, the
// command succeeds and `code` is the JSON of its data, as in "[]" for module_probe_requests.
struct Row {
  const char* command;
  // Raw JSON, pasted into the envelope as it stands. It has to be valid for its command, since
  // unreadable data is refused before the service is looked at.
  const char* data;
  const char* code;  // or the reply's data as JSON
  // Null marks a row that succeeds.
  const char* message;
};

// Every command as a build without module services answers it.
const Row kRows[] = {
    {"validation_probe_module", R"("m")", "validation_disabled", "Проверочный API отключён"},
    {"validation_rollback_modules", "7", "validation_disabled", "Проверочный API отключён"},
    {"module_probe_requests", "null", "[]", nullptr},
    {"module_converter", "null", "null", nullptr},
    {"module_reader", "null", "null", nullptr},
    {"module_events", R"("s")", "module_runtime_unconfigured", kUi},
    {"module_view_state", R"("s")", "module_runtime_unconfigured", kUi},
    {"module_close", R"("s")", "module_runtime_unconfigured", kUi},
    {"module_ui_payload", R"("s")", "module_runtime_unconfigured", kUi},
    {"module_save_state", R"({"session":"s","state":null})", "module_runtime_unconfigured", kUi},
    {"module_ready", R"(["s","m","1.0.0"])", "module_runtime_unconfigured", kUi},
    {"module_cancel_call", R"(["s","1"])", "module_runtime_unconfigured", kUi},
    {"module_release", R"({"session":"s","lease":"l"})", "module_runtime_unconfigured", kUi},
    {"module_call", R"(["s","1","host_info",null])", "module_runtime_unconfigured", kUi},
    {"module_open_ui", kOpenUi, "module_runtime_unconfigured", kUi},
    {"validation_module_package", R"("p")", "validation_disabled", "Проверочный API отключён"},
    {"remove_module", R"("ru.example.reader")", "module_runtime_unconfigured", kOperations},
    {"rollback_module_activation", R"("o")", "module_runtime_unconfigured", kOperations},
    {"cancel_module_operation", R"("o")", "module_runtime_unconfigured", kOperations},
    {"get_module_operation", R"("o")", "module_runtime_unconfigured", kOperations},
    {"disable_module", R"({"token":"t"})", "module_runtime_unconfigured", kOperations},
    {"rollback_modules", R"({"token":"t"})", "module_runtime_unconfigured", kOperations},
    {"start_module_operation", R"({"token":"t"})", "module_runtime_unconfigured", kOperations},
    {"check_module_updates", R"(["u","s"])", "module_runtime_unconfigured", kOperations},
    {"plan_module_update", R"({"kind":"discard","token":"t"})", "module_runtime_unconfigured",
     kOperations},
    {"list_modules", R"({"limit":5})", "module_runtime_unconfigured", kOperations},
    {"confirm_core_health", "null", "null", nullptr},
    {"validation_core_files", R"(["a","b"])", "validation_disabled", "Недоступно в обычной сборке"},
    {"validation_core_plan", R"({"candidate":"a","previous":"b"})", "validation_disabled",
     "Недоступно в обычной сборке"},
    {"install_core_update", R"("r")", "core_updater_unconfigured", kUpdater},
    {"cancel_core_update", "null", "core_updater_unconfigured", kUpdater},
    {"prepare_core_update", R"("t")", "core_updater_unconfigured", kUpdater},
    {"plan_core_update", "null", "core_updater_unconfigured", kUpdater},
    {"install_online_core_update", R"("0.5.0")", "core_updater_unconfigured", kUpdater},
    {"check_core_update", "null", "core_updater_unconfigured", kUpdater},
};

class PlaceholderCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    // The start-up registers the states empty when there are no module services.
    state_.put(std::make_shared<module_commands::ModuleUiState>());
    // Default-constructed like the one above, so its slot holds no service and commands find a
    // state that is present but empty.
    state_.put(std::make_shared<module_operation_commands::ModuleControlState>());
    state_.put(std::make_shared<core_update_commands::CoreUpdateState>());
  }
};

// Each row is refused with a code and a message or succeeds with empty data. Queries such as
// module_reader can truthfully say that there is nothing, while commands that would have to act
// are refused.
TEST_F(PlaceholderCommandsTest, WithoutServicesEachCommandAnswersItsAbsence) {
  for (const Row& row : kRows) {
    auto got = data(row.command, row.data);
    ASSERT_TRUE(got.answer) << row.command;
    if (row.message == nullptr) {
      ASSERT_TRUE(got.answer->resolved) << row.command << " " << got.answer->json;
      // For module_reader this builds `{"api_version":1,"data":null,"t_service_ms":0.0}` and
      // compares it as text.
      EXPECT_EQ(got.answer->json,
                std::string(R"({"api_version":1,"data":)") + row.code + R"(,"t_service_ms":0.0})");
      continue;
    }
    EXPECT_EQ(got.code(), row.code) << row.command;
    // Needed besides the code, which two services share.
    EXPECT_EQ(got.value()["message"], row.message) << row.command;
  }
}

// Runs the same rows with a version that is not supported. Even commands that would succeed
// without a service, such as confirm_core_health, must refuse.
TEST_F(PlaceholderCommandsTest, TheVersionIsJudgedBeforeTheService) {
  for (const Row& row : kRows) {
    auto got = request(row.command, std::string(R"({"api_version":2,"data":)") + row.data + "}");
    EXPECT_EQ(got.code(), "unsupported_api_version") << row.command;
  }
}

// Each row breaks the shape its command reads: an object or a number where null belongs, a
// negative count, a bad module id, one element of two, or "1.0" where the table above passes
// "0.5.0". The answer is a bare string; reaching the body would have given a coded error or data.
TEST_F(PlaceholderCommandsTest, UndecodableDataNeverReachesTheBody) {
  const std::pair<const char*, const char*> rows[] = {
      {"module_probe_requests", "{}"},
      {"validation_rollback_modules", "-1"},
      {"module_events", "5"},
      {"remove_module", R"("Not A Module")"},
      {"validation_core_plan", R"(["a"])"},
      {"install_online_core_update", R"("1.0")"},
      {"cancel_core_update", "1"},
  };
  for (auto [command, data_json] : rows) {
    auto got = data(command, data_json);
    ASSERT_TRUE(got.answer) << command;
    EXPECT_TRUE(got.value().is_string()) << command << " " << got.answer->json;
  }
  // An envelope without `data` is refused in the same way.
  EXPECT_TRUE(request("module_ready", R"({"api_version":1})").value().is_string());
}

// The token is required and after_jobs is optional, in the object form and the array form alike.
// An object may carry a field that is not known, but an array may not carry a third element. Rows
// that read correctly go on to the missing service, so its code stands for "accepted".
TEST_F(PlaceholderCommandsTest, ModuleOperationRecordsAreReadByTheirOwnRules) {
  const std::pair<const char*, const char*> rows[] = {
      {R"({"token":"t"})", "module_runtime_unconfigured"},
      {R"({"token":"t","after_jobs":true,"extra":1})", "module_runtime_unconfigured"},
      {R"(["t",true])", "module_runtime_unconfigured"},
      {R"(["t"])", "module_runtime_unconfigured"},
      {R"(["t",true,3])", "refusal"},
      {R"({"after_jobs":true})", "refusal"},
      {R"("t")", "refusal"},
  };
  for (auto [data_json, expected] : rows) {
    auto got = data("start_module_operation", data_json);
    // Argument errors carry no code, so they are folded into the word "refusal" to compare both
    // kinds in one column.
    EXPECT_EQ(got.value().is_string() ? "refusal" : got.code(), std::string(expected)) << data_json;
  }
}

// The url and the signature may each be 4096 characters long. At that length both pass and the
// missing service answers; one more in either gives module_catalog_url_invalid, so the limit is
// judged before the service.
TEST_F(PlaceholderCommandsTest, CatalogAddressesAreJudgedBeforeTheService) {
  const std::string at_limit(4096, 'u'), over_limit(4097, 'u');
  // Hides the outer Row within this test. It holds strings because the long values are built at
  // run time.
  struct Row {
    std::string url, signature;
    const char* code;
  };
  const Row rows[] = {
      {at_limit, at_limit, "module_runtime_unconfigured"},
      {over_limit, "s", "module_catalog_url_invalid"},
      {"u", over_limit, "module_catalog_url_invalid"},
  };
  for (const Row& row : rows) {
    auto got = data("check_module_updates", json::Value::array({row.url, row.signature}).dump());
    EXPECT_EQ(got.code(), row.code) << row.url.size() << " " << row.signature.size();
  }
  EXPECT_EQ(
      data("check_module_updates", json::Value::array({over_limit, "s"}).dump()).value()["message"],
      "Адрес каталога слишком длинный");
  // A missing signature is a matter of shape, not of length, so it gives plain text.
  EXPECT_TRUE(data("check_module_updates", R"({"url":"u"})").value().is_string());
}

// Asking for the status succeeds without an updater: it reports the version and says that updates
// are not configured, where the other update commands refuse.
TEST_F(PlaceholderCommandsTest, StatusSaysUpdatesAreNotConfigured) {
  auto got = data("core_update_status", "null");
  ASSERT_TRUE(got.answer->resolved) << got.answer->json;
  const auto status = got.value()["data"];
  EXPECT_EQ(status["version"], "0.4.20");
  EXPECT_EQ(status["configured"], false);
  EXPECT_EQ(status["online"], false);
  EXPECT_TRUE(status["recovery"].is_null());
  const std::string build_id = status["build_id"];
  EXPECT_TRUE(build_id.starts_with("qa/0.4.20/")) << build_id;
  // The prefix checked above takes 10 characters, which leaves 40 for the part after the last
  // slash.
  EXPECT_EQ(build_id.size(), 50u) << build_id;
  // Position 0 means that the answer begins with this text, so `version` must stay the first key
  // of the data.
  EXPECT_EQ(got.answer->json.find(R"({"api_version":1,"data":{"version")"), 0u);
}

// The test framework counts restarts in place of performing them. One valid call is followed by
// one with bad data and one with a wrong version, and neither of these may restart anything.
TEST_F(PlaceholderCommandsTest, RestartAsksTheFramework) {
  EXPECT_EQ(data("restart_core", "null").answer->resolved, true);
  EXPECT_EQ(framework_.restarts(), 1);
  EXPECT_EQ(data("restart_core", "1").value().is_string(), true);
  EXPECT_EQ(request("restart_core", R"({"api_version":2,"data":null})").code(),
            "unsupported_api_version");
  // Still 1 after both refused calls.
  EXPECT_EQ(framework_.restarts(), 1);
  // A restart is asked for as such and does not also count as an exit.
  EXPECT_EQ(framework_.exits(), 0);
}

// Asks the two accessors directly, without a command. One slot was never filled and the other is
// closed explicitly, and both give the messages that the table above expects.
TEST(ModuleStateTest, AClosedSlotAnswersAsAnEmptyOne) {
  module_commands::ModuleUiState ui;
  EXPECT_EQ(module_commands::ui(ui).error().message, kUi);
  module_operation_commands::ModuleControlState control;
  control.slot.close();
  EXPECT_EQ(module_operation_commands::operations(control).error().message, kOperations);
}

}  // namespace
}  // namespace vorlane_desktop::testing
