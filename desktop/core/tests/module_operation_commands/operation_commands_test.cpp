/*
 * Runs the module management commands against the real ModuleOperations service on top of the UI
 * host fixture. A change is made in steps: plan_module_update returns a token, a start command
 * trades it for an operation id, and get_module_operation is polled until the operation is done,
 * after which the activation can be rolled back. The service sits in a closable slot shared
 * through the command state, and plans age by a manual clock that the tests advance. Other tests
 * cover the signed catalog, removal, and the order in which version, arguments and slot are
 * judged.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../ui_host_fixture.hpp"
#include "vorlane_desktop/module_operation_commands/catalog_client.hpp"
#include "vorlane_desktop/module_operation_commands/module_control_state.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace vorlane_desktop::testing {
namespace {

using module_operation_commands::ModuleControlState;
using module_operations::ModuleOperations;

// Each name here is sent to a closed slot by the test of the check order, so a command added to
// this list also needs data in data_of that it can decode.
constexpr const char* kCommands[] = {"list_modules",
                                     "plan_module_update",
                                     "start_module_operation",
                                     "disable_module",
                                     "rollback_modules",
                                     "get_module_operation",
                                     "cancel_module_operation",
                                     "check_module_updates",
                                     "rollback_module_activation",
                                     "remove_module",
                                     "validation_module_package"};

// Data each command reads, so that only the frame decides the answer.
std::string data_of(const std::string& command) {
  // Exact names come first because the suffix test below would also catch list_modules and give it
  // a token object.
  if (command == "list_modules") return R"({"include":"installed"})";
  if (command == "plan_module_update") return R"({"kind":"discard","token":"t"})";
  if (command == "check_module_updates") return R"(["https://a.example/c","https://a.example/s"])";
  // The id must be a valid module id, since remove_module refuses a malformed one while decoding.
  if (command == "remove_module") return R"("ru.example.gone")";
  // Sorts the rest by name: get_module_operation and cancel_module_operation take an operation id
  // as a plain string, while the start commands, such as rollback_modules, take an object with a
  // token.
  if (command.ends_with("_modules") || command.ends_with("_operation") ||
      command == "disable_module") {
    return command.starts_with("get") || command.starts_with("cancel") ? R"("o")"
                                                                       : R"({"token":"t"})";
  }
  return R"("o")";
}

// The module management commands over the real service, the UI host of
// the fixture and its module root, registered as the start-up does.
class OperationCommandsTest : public UiHostTest {
 protected:
  // The fixture is set up first, since the service is built on its host_ui_ and the control is
  // registered in its state_. The service gets a manual clock, so plan expiry depends on the test
  // and not on real time.
  void SetUp() override {
    UiHostTest::SetUp();
    clock_ = std::make_shared<module_operations::ManualClock>();
    service_ops_ = std::make_shared<ModuleOperations>(host_ui_, clock_);
    control_.reset(new ModuleControlState{
        service_slot::ServiceSlot<std::shared_ptr<ModuleOperations>>(service_ops_)});
    state_.put(control_);
  }
  // Closes the slot and drops this class's reference to the service before the fixture takes down
  // the host the service was built on.
  void TearDown() override {
    control_->slot.close();
    service_ops_.reset();
    UiHostTest::TearDown();
  }

  // The status of `id` once it is done, asking every 10 ms as the page does.
  json::Value finished(const std::string& id) {
    // The limit uses real time and not clock_, because the operation does real work and the manual
    // clock moves only when a test advances it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      auto got = data("get_module_operation", json::to_compact(id));
      EXPECT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
      // A refused poll ends the wait at once with a null value; asking again would only use up the
      // 30 seconds.
      if (!got.answer || !got.answer->resolved) return nullptr;
      if (got.value()["data"]["done"] == true) return got.value()["data"];
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "operation " << id << " did not finish";
    return nullptr;
  }
  // Answers the hidden probe of each UI version the way the page does: it
  // takes the waiting grants and reports each panel ready.
  void answer_probes(const std::atomic<bool>& stop) {
    while (!stop) {
      auto got = data("module_probe_requests", "null");
      // A poll that is refused is skipped and tried again 20 ms later, without failing the test.
      if (got.answer && got.answer->resolved) {
        const auto grants = got.value()["data"];
        for (const auto& grant : grants) {
          const auto& ref = grant["moduleRef"];
          // The ready report repeats the session of the grant with the module's id and version, in
          // positional form.
          data("module_ready",
               json::Value::array({grant["session"], ref["id"], ref["version"]}).dump());
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Makes a plan that switches the fixture's panel off and returns its token without starting it,
  // so the caller can discard it or let it expire.
  std::string disable_plan() {
    auto got = data("plan_module_update",
                    R"({"kind":"disable","module_id":")" + std::string(kPanel) + R"("})");
    EXPECT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
    return got.value()["data"]["token"].get<std::string>();
  }

  std::shared_ptr<module_operations::ManualClock> clock_;
  std::shared_ptr<ModuleOperations> service_ops_;
  std::shared_ptr<ModuleControlState> control_;
};

TEST_F(OperationCommandsTest, AReviewedPlanRunsThroughAnyStartName) {
  // The rollback brings the panel back, and a returning UI version is
  // probed in a hidden session first.
  std::atomic<bool> stop = false;
  // The probes need a thread of their own because the test thread is busy polling in finished
  // while the host waits for the panel to report.
  std::jthread page([&] { answer_probes(stop); });
  // Both names must accept the same kind of token. The second round can plan the same change again
  // because the rollback at the end of the first one has made the panel active.
  for (const char* start : {"disable_module", "start_module_operation"}) {
    auto plan = data("plan_module_update", R"(["disable",")" + std::string(kPanel) + R"(",true])");
    ASSERT_TRUE(plan.answer->resolved) << plan.answer->json;
    const auto review = plan.value()["data"];
    // The plan shows the whole active set before and after, so switching the panel off appears as
    // its absence from next.
    EXPECT_TRUE(review["plan"]["previous"].contains(kPanel)) << review;
    EXPECT_FALSE(review["plan"]["next"].contains(kPanel)) << review;
    EXPECT_EQ(review["active_jobs"], 0);
    auto started = data(start, json::Value::array({review["token"], false}).dump());
    ASSERT_TRUE(started.answer->resolved) << start << " " << started.answer->json;
    const std::string id = started.value()["data"];
    const auto status = finished(id);
    EXPECT_EQ(status["error"], nullptr) << status;
    ASSERT_TRUE(status["receipt"].is_object()) << status;
    // The receipt carries the id that the start command returned, which ties the result to the
    // operation that was polled.
    EXPECT_EQ(status["receipt"]["operation_id"], id);
    EXPECT_EQ(status["progress"]["state"], "ready") << status;

    // The page rolls an activation back when the new set does not open.
    auto rolled = data("rollback_module_activation", json::to_compact(id));
    ASSERT_TRUE(rolled.answer->resolved) << rolled.answer->json;
    // A rollback moves the revision forward instead of restoring the old number: a receipt with
    // revision 5 is followed by 6.
    EXPECT_EQ(rolled.value()["data"]["revision"], status["receipt"]["revision"].get<int>() + 1);
    // The first rollback changed the active set, so the same activation can no longer be undone.
    EXPECT_EQ(data("rollback_module_activation", json::to_compact(id)).code(), "module_plan_stale");
    // The rollback's receipt has an operation id, but that id cannot be polled like one from a
    // start command.
    EXPECT_EQ(data("get_module_operation", rolled.value()["data"]["operation_id"].dump()).code(),
              "module_operation_unavailable");
  }
  // Ends the loop in answer_probes, so the join in the jthread destructor can return.
  stop = true;
}

// A second panel that needs the fixture's panel active beside it: switching
// the needed one off is refused on its own and takes both out with cascade.
TEST_F(OperationCommandsTest, SwitchingOffANeededModuleTakesItsDependentOutOnlyWithCascade) {
  // The new package has a UI and asks for the fixture's panel in a version matching ^1, so the two
  // must be active together.
  vorlane_module_runtime_testing::WorkerPackage journal;
  journal.module_id = "ru.example.journal";
  journal.ui = true;
  journal.dependencies = {{kPanel, "^1"}};
  auto journal_ref = modules_.install(journal);
  ASSERT_TRUE(journal_ref) << journal_ref.error();
  // Adds the journal to the set of active modules; activate() then applies that set, so the plans
  // below start from two active modules.
  active_.insert_or_assign(journal.module_id, *journal_ref);
  activate();

  // Without cascade the plan itself is refused, so there is no token and nothing to start.
  auto alone = data("plan_module_update",
                    R"({"kind":"disable","module_id":")" + std::string(kPanel) + R"("})");
  EXPECT_EQ(alone.code(), "module_dependency_conflict") << alone.answer->json;
  EXPECT_EQ(alone.value()["message"], "Набор содержит несовместимые зависимости");

  auto plan = data("plan_module_update", R"({"kind":"disable","module_id":")" +
                                             std::string(kPanel) + R"(","cascade":true})");
  ASSERT_TRUE(plan.answer->resolved) << plan.answer->json;
  const auto review = plan.value()["data"];
  // The whole map is compared, so a further module in the previous set would fail the test as
  // surely as a missing one.
  EXPECT_EQ(review["plan"]["previous"],
            (json::Value{{kPanel, json::to_value(panel_)},
                         {journal.module_id, json::to_value(*journal_ref)}}))
      << review;
  EXPECT_EQ(review["plan"]["next"], json::Value::object()) << review;
  // Sends the token alone, which shows that after_jobs may be left out. No probe thread runs here
  // because the next set is empty and no UI version comes up.
  auto started = data("start_module_operation", json::Value{{"token", review["token"]}}.dump());
  ASSERT_TRUE(started.answer->resolved) << started.answer->json;
  const auto status = finished(started.value()["data"].get<std::string>());
  EXPECT_EQ(status["error"], nullptr) << status;
  EXPECT_EQ(status["progress"]["state"], "ready") << status;

  // Switching off is not removal: both modules are still listed, now as inactive.
  auto listed = data("list_modules", R"({"include":"managed"})");
  ASSERT_TRUE(listed.answer->resolved) << listed.answer->json;
  const auto rows = listed.value()["data"]["items"];
  ASSERT_EQ(rows.size(), 2u) << rows;
  for (const auto& row : rows) EXPECT_EQ(row["active"], false) << row;
}

TEST_F(OperationCommandsTest, PlansAreDiscardedAndStartedOnce) {
  // Discarding a token that was never issued succeeds with null, so the page can discard without
  // first checking whether the plan exists.
  EXPECT_EQ(data("plan_module_update", R"({"kind":"discard","token":"never"})").answer->json,
            R"({"api_version":1,"data":null,"t_service_ms":0.0})");
  const std::string token = disable_plan();
  EXPECT_EQ(data("plan_module_update", R"(["discard",")" + token + R"("])").answer->resolved, true);
  // A discarded plan and an unknown one look alike to the start command.
  EXPECT_EQ(data("start_module_operation", R"({"token":")" + token + R"("})").code(),
            "module_plan_unavailable");
  const std::string expiring = disable_plan();
  // Ten minutes on the manual clock are enough to expire the plan, with no real waiting. The next
  // call uses rollback_modules, so that start name is shown to refuse an expired token too.
  clock_->advance(std::chrono::seconds(600));
  EXPECT_EQ(data("rollback_modules", R"({"token":")" + expiring + R"("})").code(),
            "module_plan_unavailable");
}

// The id is well formed, so the refusal comes from the lookup in the service and not from
// decoding.
TEST_F(OperationCommandsTest, UnknownOperationsAnswerTheServicesError) {
  for (const char* command :
       {"get_module_operation", "cancel_module_operation", "rollback_module_activation"}) {
    auto got = data(command, R"("00000000-0000-4000-8000-000000000000")");
    EXPECT_EQ(got.code(), "module_operation_unavailable") << command << " " << got.answer->json;
  }
}

// An active module must be switched off before it can be removed. Removing a module that is not
// installed resolves with null, so a repeated removal is no error.
TEST_F(OperationCommandsTest, RemovalRefusesAnActiveModule) {
  EXPECT_EQ(data("remove_module", json::to_compact(std::string(kPanel))).code(), "module_enabled");
  EXPECT_EQ(data("remove_module", R"("ru.example.never")").answer->json,
            R"({"api_version":1,"data":null,"t_service_ms":0.0})");
}

TEST_F(OperationCommandsTest, TheListShowsTheStoredVersions) {
  auto got = data("list_modules", R"({"include":"installed"})");
  ASSERT_TRUE(got.answer->resolved) << got.answer->json;
  const auto page = got.value()["data"];
  ASSERT_EQ(page["items"].size(), 1u) << page;
  EXPECT_EQ(page["items"][0]["module_ref"], json::to_value(panel_));
  EXPECT_EQ(page["items"][0]["active"], true);
  EXPECT_EQ(page["next_cursor"], nullptr);
  // The page's revision ends with the filter asked for, so pages taken under different filters
  // have different revisions.
  EXPECT_TRUE(page["revision"].get<std::string>().ends_with(":Some(Installed)")) << page;
}

TEST_F(OperationCommandsTest, TheRefreshReachesTheModuleManager) {
  // Neither address is fetched: the manager's own address rule refuses it.
  auto got = data("check_module_updates", R"(["http://a.example/c","http://a.example/s"])");
  // The same code is given for addresses that are too long, so the message on the next line is
  // what identifies the rule about HTTPS.
  EXPECT_EQ(got.code(), "module_catalog_url_invalid") << got.answer->json;
  EXPECT_EQ(got.value()["message"], "Укажите прямой HTTPS-адрес каталога и подписи");
}

// A signed catalog from a loopback HTTPS host, through the client settings
// a test program registers.
TEST_F(OperationCommandsTest, AnAcceptedCatalogAnswersItsRevision) {
  auto certificates = vorlane_http::testing::make_test_certificates();
  ASSERT_TRUE(certificates) << certificates.error();
  auto server = vorlane_http::testing::TestServer::start_tls(*certificates);
  ASSERT_TRUE(server) << server.error();
  const std::string catalog = R"({"revision":7,"entries":[]})";
  vorlane_http::testing::ScriptedAnswer document, signature;
  document.body = catalog;
  // The signature is made over the very string served as the document. Changing the served body
  // without signing it again would make the catalog unacceptable.
  signature.body = vorlane_modules_testing::release_key().signature_file(
      "release", vorlane_modules::trust::kCatalogTag, catalog);
  (*server)->answer("/catalog.json", document);
  (*server)->answer("/catalog.json.sig", signature);
  const auto urls =
      json::Value::array({(*server)->url("/catalog.json"), (*server)->url("/catalog.json.sig")})
          .dump();
  // The system's certificates do not know the test authority.
  EXPECT_EQ(data("check_module_updates", urls).code(), "module_catalog_download_failed");
  // The client settings are put into the state after a failed refresh and take effect on the next
  // call, so the command looks them up for each refresh and the service needs no rebuilding.
  auto client = std::make_shared<module_operation_commands::CatalogClient>();
  client->defaults.test_ca_pem = certificates->ca_pem;
  state_.put(client);
  auto got = data("check_module_updates", urls);
  ASSERT_TRUE(got.answer->resolved) << got.answer->json;
  // The 7 is the revision field of the catalog above.
  EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":7,"t_service_ms":0.0})");
  auto page = data("list_modules", "{}");
  ASSERT_TRUE(page.answer->resolved) << page.answer->json;
  EXPECT_EQ(page.value()["data"]["catalog_error"], nullptr);
  // The revision text contains the accepted catalog's revision and then the filter: 7, and None
  // because the request named no filter.
  EXPECT_NE(page.value()["data"]["revision"].get<std::string>().find(":7:None"), std::string::npos);
}

TEST_F(OperationCommandsTest, TheVersionAndTheAddressesComeBeforeTheSlot) {
  // With the slot closed, a valid request must end in the slot's error. An error of another kind
  // therefore comes from a check made before the slot. validation_module_package is the exception
  // and answers that it is disabled.
  control_->slot.close();
  for (const std::string command : kCommands) {
    auto got = request(command, R"({"api_version":2,"data":)" + data_of(command) + "}");
    EXPECT_EQ(got.code(), "unsupported_api_version") << command;
    EXPECT_EQ(data(command, data_of(command)).code(), command == "validation_module_package"
                                                          ? "validation_disabled"
                                                          : "module_runtime_unconfigured")
        << command;
  }
  // 4096 characters pass the length check and end at the closed slot, while 4097 are refused
  // before it. These strings are no HTTPS addresses either, so that rule is applied behind the
  // slot. The loop puts the long string in each position, because both addresses are measured.
  const std::string at_limit(4096, 'u'), over_limit(4097, 'u');
  EXPECT_EQ(data("check_module_updates", json::Value::array({at_limit, at_limit}).dump()).code(),
            "module_runtime_unconfigured");
  for (const auto& pair :
       {json::Value::array({over_limit, "s"}), json::Value::array({"u", over_limit})}) {
    auto got = data("check_module_updates", pair.dump());
    EXPECT_EQ(got.code(), "module_catalog_url_invalid");
    EXPECT_EQ(got.value()["message"], "Адрес каталога слишком длинный");
  }
}

TEST_F(OperationCommandsTest, TheTestingHookStaysOffWithTheService) {
  auto got = data("validation_module_package", R"("anything")");
  EXPECT_EQ(got.code(), "validation_disabled");
  EXPECT_EQ(got.value()["message"], "Проверочный API отключён");
  // A number cannot be decoded as the argument, so the answer is a plain string: decoding comes
  // before the reply that the hook is disabled.
  EXPECT_TRUE(data("validation_module_package", "1").value().is_string());
}

TEST_F(OperationCommandsTest, ArgumentErrorsArePlainText) {
  struct Row {
    const char* command;
    const char* data;
    const char* reason;
  };
  // Named and positional forms fail differently: an object reports the missing field, an array its
  // length against the number of fields. A malformed module id is also caught at this stage, so
  // its code appears inside the text and not as an error object.
  const Row rows[] = {
      {"start_module_operation", R"({"after_jobs":true})", "missing field `token`"},
      {"disable_module", R"(["t",true,3])",
       "invalid length 3, expected struct StartOperation with 2 elements"},
      {"check_module_updates", R"({"signature_url":"s"})", "missing field `url`"},
      {"check_module_updates", R"(["u"])",
       "invalid length 1, expected struct CatalogUrls with 2 elements"},
      {"plan_module_update", R"({"module_id":"ru.example.a"})", "missing field `kind`"},
      {"plan_module_update", R"({"kind":"enable"})",
       "unknown variant `enable`, expected one of `version`, `disable`, `refresh`, `discard`"},
      {"plan_module_update", R"({"kind":"disable"})", "missing field `module_id`"},
      {"list_modules", R"({"include":"all"})",
       "unknown variant `all`, expected one of `installed`, `catalog`, `managed`"},
      {"list_modules", R"(["c",null])",
       "invalid length 2, expected struct ModulePageRequest with 3 elements"},
      {"remove_module", R"("Not.A.Module")", "invalid_module_id: Некорректный ID модуля"},
      {"get_module_operation", "7", "invalid type: integer `7`, expected a string"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(
        data(row.command, row.data).value(),
        "invalid args `request` for command `" + std::string(row.command) + "`: " + row.reason)
        << row.command << " " << row.data;
  }
}

}  // namespace
}  // namespace vorlane_desktop::testing
