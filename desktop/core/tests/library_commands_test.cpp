/*
 * Sends JSON requests for the library commands through a test harness and compares the replies
 * with fixed text or with what the engine returns when asked directly. A request passes argument
 * decoding, which refuses in plain text, then the version check and the library slot, in an order
 * that depends on the command, and then reaches the service. The tests share the harness's host,
 * service, folder and fake framework, which records dialog titles and filters. Tests that need
 * content import a dictionary first, and replies are chained: a search hit feeds the open, whose
 * lease feeds the release.
 */
#include "vorlane_desktop/commands/library_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "command_harness.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_model/error/app_error_json.hpp"

namespace vorlane_desktop::testing {
namespace {

// Opens the library before each test body, so a test about the closed state has to call
// close_library itself.
class LibraryCommandsTest : public CommandTest {
 protected:
  void SetUp() override { open_library(); }
};

// Builds the full text of a decoding refusal. Such a refusal is a bare JSON string, not an object
// with a code, so tests compare it with the whole reply value.
std::string refused(const std::string& command, const std::string& reason) {
  return "invalid args `request` for command `" + command + "`: " + reason;
}

TEST_F(LibraryCommandsTest, UndecodableRequestsGetTheFrameworksText) {
  struct Row {
    const char* command;
    const char* arguments;
    const char* reason;
  };
  // The rows fix which problem is reported when several are possible. With api_version -1 and data
  // 5 both fields are wrong, and the text names the version, the first one read. The key is case
  // sensitive, so "Request" counts as missing. Arrays are a legal positional form, which is why []
  // and [1] fail on their length and not on their type.
  const Row rows[] = {
      {"get_job", R"({})", "command get_job missing required key request"},
      {"get_job", R"({"Request":{"api_version":1,"data":"x"}})",
       "command get_job missing required key request"},
      {"get_job", R"({"request":null})", "invalid type: null, expected struct ApiRequest"},
      {"get_job", R"({"request":{"api_version":1}})", "missing field `data`"},
      {"get_job", R"({"request":{"data":"x"}})", "missing field `api_version`"},
      {"get_job", R"({"request":{"api_version":1,"data":5}})",
       "invalid type: integer `5`, expected a string"},
      {"get_job", R"({"request":{"api_version":-1,"data":5}})",
       "invalid value: integer `-1`, expected u32"},
      {"get_job", R"({"request":[]})",
       "invalid length 0, expected struct ApiRequest with 2 elements"},
      {"get_job", R"({"request":[1]})",
       "invalid length 1, expected struct ApiRequest with 2 elements"},
      {"get_job", R"({"request":[1,"a",0]})", "invalid length 3, expected fewer elements in array"},
      {"get_job", R"({"request":[1.0,"a"]})", "invalid type: floating point `1.0`, expected u32"},
      {"cleanup", R"({"request":{"api_version":1,"data":{}}})", "invalid type: map, expected unit"},
      {"select_import_sources", R"({"request":{"api_version":1,"data":{}}})",
       "missing field `include_resource_folder`"},
  };
  for (const Row& row : rows) {
    auto got = call(row.command, row.arguments);
    // The answer is dereferenced on the next lines, so a command that gave none must end the test
    // here.
    ASSERT_TRUE(got.answer) << row.arguments;
    EXPECT_FALSE(got.answer->resolved);
    EXPECT_EQ(got.value(), refused(row.command, row.reason)) << row.arguments;
  }
}

// One well-formed request of version `version` for each library command.
std::vector<std::pair<std::string, std::string>> library_requests(int version) {
  const std::string v = std::to_string(version);
  // Splices data in as raw JSON text, so string arguments must bring their own quotes: "r" is
  // passed with them, and null without.
  auto envelope = [&](const std::string& data) {
    return R"({"api_version":)" + v + R"(,"data":)" + data + "}";
  };
  // Well formed but belonging to no job, so a request carrying it is decoded and goes on to the
  // checks behind decoding.
  const std::string id = R"("00000000-0000-4000-8000-000000000000")";
  const std::string entry = R"({"dictionary_id":"d","dictionary_version":"v","entry_id":"e"})";
  // search_entries and start_import carry their fields beside api_version instead of under data,
  // so they cannot use envelope. search_entries must stay first, because the search tests take it
  // with front().
  return {
      {"search_entries",
       R"({"api_version":)" + v +
           R"(,"request_id":"r","query":"a","mode":"exact","scope":{"type":"all"},"limit":5,"cursor":null,"group_headwords":false,"headword_group":null,"search_assist":{"morphology":false,"typo_suggestions":false}})"},
      {"cancel_search", envelope(R"("r")")},
      {"open_entry", envelope(entry)},
      {"resolve_link", envelope(R"({"origin":)" + entry + R"(,"link_id":"l"})")},
      {"release_article", envelope(R"("lease")")},
      {"list_dictionaries", envelope(R"({"after":null,"limit":10})")},
      {"list_groups", envelope(R"({"after":null,"limit":10})")},
      {"save_group", envelope(R"({"group_id":"g","title":"t","dictionary_ids":[]})")},
      {"cleanup", envelope("null")},
      {"cleanup_size", envelope("null")},
      {"rebuild_search", envelope("null")},
      {"list_jobs", envelope(R"({"after":null,"limit":10})")},
      {"get_job", envelope(id)},
      {"cancel_job", envelope(id)},
      {"retry_job", envelope(id)},
      {"clear_job_artifacts", envelope(id)},
      {"select_import_sources", envelope(R"({"include_resource_folder":false})")},
      {"start_import",
       R"({"api_version":)" + v + R"(,"source_selection_id":"s","encoding":"auto"})"},
  };
}

// Version 1 is valid, so in the first loop the closed slot is the one thing left to refuse. The
// second loop makes both the version and the slot wrong, and the code returned shows which check
// runs first for that command.
TEST_F(LibraryCommandsTest, AClosedProfileAnswersClosedInTheFramesOrder) {
  close_library();
  for (const auto& [command, request_json] : library_requests(1)) {
    EXPECT_EQ(request(command, request_json).code(), "core_profile_closed") << command;
  }
  // With a wrong version as well, only the commands whose service or engine
  // tests the version get as far as the slot.
  const std::set<std::string> closed_first = {"search_entries", "list_dictionaries", "list_groups",
                                              "list_jobs", "start_import"};
  for (const auto& [command, request_json] : library_requests(2)) {
    EXPECT_EQ(request(command, request_json).code(),
              closed_first.contains(command) ? "core_profile_closed" : "unsupported_api_version")
        << command;
  }
  // select_import_sources is among the requests of both loops, so an empty title list proves that
  // it was refused before a dialog was shown.
  EXPECT_TRUE(framework_.titles().empty());
}

// With the slot open, the commands that leave the version to their service give the same code and
// message as those checked by the frame.
TEST_F(LibraryCommandsTest, AWrongVersionIsRefusedByEveryCommandWithAnOpenProfile) {
  for (const auto& [command, request_json] : library_requests(2)) {
    auto got = request(command, request_json);
    EXPECT_EQ(got.code(), "unsupported_api_version") << command;
    EXPECT_EQ(got.value()["message"], "Версия API не поддерживается");
  }
}

TEST_F(LibraryCommandsTest, AnEngineRefusalReachesThePageUnchanged) {
  // The two ids fail at different points: 129 characters are refused as an identifier, while the
  // well-formed one is looked up and not found.
  const std::string long_id(129, 'a');
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  for (const std::string& id : {long_id, unknown}) {
    // Asks the engine directly for its error, so the comparison below is byte for byte against the
    // engine's own JSON and not against a copy kept in the test.
    auto expected = host_->job(id);
    ASSERT_FALSE(expected);
    auto got = data("get_job", "\"" + id + "\"");
    ASSERT_TRUE(got.answer);
    EXPECT_FALSE(got.answer->resolved);
    EXPECT_EQ(got.answer->json, json::to_compact(expected.error()));
  }
  EXPECT_EQ(data("get_job", "\"" + long_id + "\"").code(), "invalid_identifier");
  EXPECT_EQ(data("retry_job", "\"" + unknown + "\"").value()["message"], "Задача не найдена");
}

TEST_F(LibraryCommandsTest, RepliesWithoutMeasurementCarryZero) {
  struct Row {
    const char* command;
    const char* data;
    const char* reply;
  };
  // The data also varies in shape: list_groups leaves out "after", and list_jobs uses the
  // positional form, where [null,5] stands for after and limit. Ending an unknown search or lease
  // is no error and answers null.
  const Row rows[] = {
      {"cancel_search", R"("nobody")", R"({"api_version":1,"data":null,"t_service_ms":0.0})"},
      {"release_article", R"("gone")", R"({"api_version":1,"data":null,"t_service_ms":0.0})"},
      {"list_groups", R"({"limit":5})",
       R"({"api_version":1,"data":{"items":[],"next_cursor":null},"t_service_ms":0.0})"},
      {"list_jobs", R"([null,5])",
       R"({"api_version":1,"data":{"items":[],"next_cursor":null},"t_service_ms":0.0})"},
  };
  for (const Row& row : rows) {
    auto got = data(row.command, row.data);
    ASSERT_TRUE(got.answer);
    EXPECT_TRUE(got.answer->resolved) << got.answer->json;
    // Comparing text and not parsed values also fixes the key order and the spelling 0.0, which a
    // parsed comparison would let slip.
    EXPECT_EQ(got.answer->json, row.reply) << row.command;
  }
}

TEST_F(LibraryCommandsTest, ASearchIsAnsweredThroughTheWholePath) {
  import_dictionary();
  auto got = request("search_entries", library_requests(1).front().second);
  ASSERT_TRUE(got.answer);
  ASSERT_TRUE(got.answer->resolved) << got.answer->json;
  const auto reply = got.value();
  EXPECT_EQ(reply["api_version"], 1);
  EXPECT_TRUE(reply["t_service_ms"].is_number_float());
  // A search carries a measured time, unlike the replies that hold a constant 0.0, so it must be
  // above zero.
  EXPECT_GT(reply["t_service_ms"].get<double>(), 0.0);
  ASSERT_TRUE(reply["data"]["hits"].is_array());
  // The hits of "a" in exact mode: none but a page all the same.
  auto alpha = library_requests(1).front().second;
  // 11 is the length of the text "query":"a" with its quotes. If the request template changes and
  // find misses, replace throws std::out_of_range, so the search cannot silently run with the old
  // query.
  alpha.replace(alpha.find(R"("query":"a")"), 11, R"("query":"alpha")");
  auto found = request("search_entries", alpha).value();
  ASSERT_FALSE(found["data"]["hits"].empty()) << found.dump();
  // Both searches have been answered, so neither may still be registered as running.
  EXPECT_EQ(service_->searches().running(), 0u);
}

TEST_F(LibraryCommandsTest, AnArticleOpensAndItsLeaseEnds) {
  import_dictionary();
  auto alpha = library_requests(1).front().second;
  alpha.replace(alpha.find(R"("query":"a")"), 11, R"("query":"alpha")");
  auto hits = request("search_entries", alpha).value()["data"]["hits"];
  ASSERT_FALSE(hits.empty());
  // The entry object of the hit is passed on as it came, which shows that a search result can be
  // used as an open_entry request without rebuilding it.
  auto article = data("open_entry", hits[0]["entry"].dump());
  ASSERT_TRUE(article.answer->resolved) << article.answer->json;
  const auto view = article.value();
  EXPECT_EQ(view["t_service_ms"], 0.0);
  EXPECT_EQ(view["data"]["headword"], "alpha");
  const std::string lease = view["data"]["lease_id"];
  EXPECT_TRUE(data("release_article", "\"" + lease + "\"").answer->resolved);
  // A second release of the same lease also resolves, so the page may repeat it without tracking
  // whether the first one arrived.
  EXPECT_TRUE(data("release_article", "\"" + lease + "\"").answer->resolved);
  // The entry is valid here, so the refusal can come from version 0 alone.
  EXPECT_EQ(
      request("open_entry", R"({"api_version":0,"data":)" + hits[0]["entry"].dump() + "}").code(),
      "unsupported_api_version");
}

TEST_F(LibraryCommandsTest, AnImportStartsFromPickedFilesAndItsJobIsListed) {
  const auto readme = write_file("readme.txt");
  const auto words = write_file("WORDS.DSL", "#NAME \"w\"\n");
  std::filesystem::create_directories(folder_.path() / "media");
  // Prepares the answers of both dialogs: the file dialog gives two files, the text file first,
  // and the folder dialog gives media.
  framework_.answer_dialogs({readme, words}, folder_.path() / "media");
  auto picked = data("select_import_sources", R"({"include_resource_folder":true})");
  ASSERT_TRUE(picked.answer->resolved) << picked.answer->json;
  const auto selection = picked.value()["data"];
  // The order differs from the picking order: the dictionary file moves to the front although it
  // was picked second, and the folder comes last. The upper-case extension is recognised and the
  // name keeps its case.
  EXPECT_EQ(selection["file_names"], json::Value::parse(R"(["WORDS.DSL","readme.txt","media"])"));
  EXPECT_EQ(framework_.titles(),
            (std::vector<std::string>{"Выберите словарь и связанные файлы ресурсов",
                                      "Выберите папку ресурсов"}));
  // Two dialogs were opened but one filter was recorded.
  ASSERT_EQ(framework_.filters().size(), 1u);
  EXPECT_EQ(framework_.filters()[0].name, "DSL");

  // dump() supplies the quotes around the selection id, so none are written in the surrounding
  // text.
  const std::string start = R"({"api_version":1,"source_selection_id":)" +
                            selection["selection_id"].dump() + R"(,"encoding":"auto"})";
  auto job = request("start_import", start);
  ASSERT_TRUE(job.answer->resolved) << job.answer->json;
  const std::string job_id = job.value()["data"];
  // The import runs as a job after start_import has answered, so the stage can be expected to be
  // "ready" only after this wait.
  wait_ready(job_id);
  auto listed = data("list_jobs", R"({"after":null,"limit":100})").value()["data"]["items"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["job_id"], job_id);
  EXPECT_EQ(listed[0]["stage"], "ready");
  // The token served its one import.
  EXPECT_EQ(request("start_import", start).code(), "source_selection_expired");
}

TEST_F(LibraryCommandsTest, ACancelledFileDialogAnswersNullWithoutTheFolderDialog) {
  // A folder answer is prepared on purpose: had the second dialog opened, it would have succeeded,
  // and the title count below would be 2.
  framework_.answer_dialogs({}, folder_.path());
  auto got = data("select_import_sources", R"([true])");
  ASSERT_TRUE(got.answer->resolved) << got.answer->json;
  EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":null,"t_service_ms":0.0})");
  EXPECT_EQ(framework_.titles().size(), 1u);
}

TEST_F(LibraryCommandsTest, GroupTitlesAreJudgedAsReceivedAndStoredTrimmed) {
  const std::string hundred(100, 'x');
  struct Row {
    std::string title;
    const char* code;
  };
  // The length is judged before trimming: a space and 100 letters make 101 characters and are
  // refused, though trimming would leave 100. A title of whitespace alone, here with the wide
  // space U+3000, is refused like an empty one.
  const Row rows[] = {
      {hundred, "ok"},
      {hundred + "x", "invalid_group"},
      {" " + hundred, "invalid_group"},
      {std::string(50, 'x') + "яя", "ok"},
      {" \t\u3000 ", "invalid_group"},
      {"", "invalid_group"},
  };
  for (const Row& row : rows) {
    // dump() quotes and escapes the title, so the tab in one of the rows still gives valid JSON.
    const std::string group =
        R"({"group_id":"g","title":)" + json::Value(row.title).dump() + R"(,"dictionary_ids":[]})";
    auto got = data("save_group", group);
    EXPECT_EQ(got.answer->resolved ? "ok" : got.code(), std::string(row.code)) << row.title;
  }
  // Inside the raw string \n is a JSON escape, so the title received ends in a real newline, which
  // must be trimmed with the spaces.
  ASSERT_TRUE(
      data("save_group", R"({"group_id":"g","title":"  Мои словари \n","dictionary_ids":[]})")
          .answer->resolved);
  // Earlier rows were already saved under the same id "g", so this also expects the latest title
  // in the first place.
  EXPECT_EQ(host_->library_snapshot().groups.at(0).title, "Мои словари");
  auto many = json::Value::array();
  for (int i = 0; i < 10001; ++i) many.push_back("d");
  auto too_many =
      data("save_group", R"({"group_id":"g","title":"t","dictionary_ids":)" + many.dump() + "}");
  EXPECT_EQ(too_many.code(), "invalid_group");
  EXPECT_EQ(too_many.value()["message"], "Проверьте название и состав группы");
  // A bad group id has its own code, distinct from the invalid_group given for a bad title or
  // member list.
  EXPECT_EQ(data("save_group", R"({"group_id":"bad id","title":"t","dictionary_ids":[]})").code(),
            "invalid_identifier");
}

TEST_F(LibraryCommandsTest, TheJobAndMaintenanceCommandsAnswerWhatTheEngineDoes) {
  import_dictionary();
  // The import above left a finished job, and its id is the subject of the commands below.
  const std::string job_id = host_->jobs_page(std::nullopt, 1).value().at(0).job_id;
  const std::string id = "\"" + job_id + "\"";
  // The engine's job is written to text and parsed back, so both sides of the comparisons have
  // gone through JSON.
  const auto snapshot = json::parse_value(json::to_compact(host_->job(job_id).value())).value();
  EXPECT_EQ(data("get_job", id).value()["data"], snapshot);
  // A finished job comes back unchanged from a cancel.
  EXPECT_EQ(data("cancel_job", id).value()["data"], snapshot);
  auto retried = data("retry_job", id);
  EXPECT_EQ(retried.code(), "job_not_retryable");
  EXPECT_EQ(retried.value()["message"], "Задача уже завершена");
  EXPECT_EQ(data("clear_job_artifacts", id).value()["data"]["job_id"], job_id);
  EXPECT_TRUE(data("cleanup_size", "null").value()["data"].is_number_unsigned());
  auto cleaned = data("cleanup", "null").value()["data"];
  for (const char* key :
       {"removed_versions", "removed_generations", "removed_staging", "leased_versions"})
    EXPECT_TRUE(cleaned[key].is_number_unsigned()) << key;
  auto rebuild = data("rebuild_search", "null").value()["data"];
  ASSERT_TRUE(rebuild.is_string());
  // The reply is the id of a new job; looking it up in the engine proves that the job exists and
  // is of the right kind.
  EXPECT_EQ(host_->job(rebuild.get<std::string>()).value().kind,
            vorlane_model::jobs::JobKind::rebuild_search);
}

// The groups are saved as b, then a, and expected as a, then b, so the list does not follow the
// order of saving. The second save uses the positional form.
TEST_F(LibraryCommandsTest, ASavedGroupShowsInBothLists) {
  ASSERT_TRUE(
      data("save_group", R"({"group_id":"b","title":"B","dictionary_ids":[]})").answer->resolved);
  ASSERT_TRUE(data("save_group", R"(["a","A",[]])").answer->resolved);
  auto groups = data("list_groups", R"({"after":null,"limit":100})").value()["data"]["items"];
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], json::Value::parse(R"({"group_id":"a","title":"A","dictionary_ids":[]})"));
  EXPECT_EQ(groups[1]["group_id"], "b");
  auto page = data("list_dictionaries", R"({"after":null,"limit":100})").value();
  EXPECT_EQ(page["data"]["groups"], groups);
  EXPECT_EQ(page["data"]["catalog_revision"], host_->library_snapshot().revision);
}

// Has no SetUp of its own, because its test must open the library with a different import
// executor.
class NoImporterTest : public CommandTest {};

TEST_F(NoImporterTest, PickingSourcesWithoutAnImporterOpensNoDialog) {
  open_library(std::make_shared<vorlane_host::import_executor::UnavailableImportExecutor>());
  auto got = data("select_import_sources", R"({"include_resource_folder":true})");
  EXPECT_EQ(got.code(), "capability_unavailable");
  EXPECT_EQ(got.value()["message"], "Установите совместимый модуль импорта");
  // The missing importer has to be noticed before the user is asked for files that could not be
  // used.
  EXPECT_TRUE(framework_.titles().empty());
}

}  // namespace
}  // namespace vorlane_desktop::testing
