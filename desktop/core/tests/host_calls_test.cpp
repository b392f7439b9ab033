// The host API over a real engine, a module root and open panel sessions:
// the frame, composed replies, the article leases and gate, searches and
// imports bound to their session, and the module_call command.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_harness.hpp"
#include "recording_spawner.hpp"
#include "vorlane_desktop/module_assets/module_asset_server.hpp"
#include "vorlane_desktop/module_commands/module_ui_state.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/serve_call.hpp"
#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/json/writer.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"

namespace vorlane_desktop::testing {
namespace {

using module_service::ModuleUiService;
using vorlane_module_runtime_testing::WorkerModuleRoot;
using vorlane_module_runtime_testing::WorkerPackage;
namespace manifest = vorlane_module_contracts::manifest;

// Declared by the test panel in SetUp, so a module_permission_denied further down points at the
// method's name and not at one of these being absent.
const std::vector<std::string> kAllPermissions = {"jobs.read",   "library.read", "article.read",
                                                  "jobs.import", "export.run",   "library.write"};

// The data is spliced in as raw JSON, so a string needs its own quotes: "j" with quotes gives
// {"request":{"api_version":1,"data":"j"}}.
std::string envelope(const std::string& data_json) {
  return R"({"request":{"api_version":1,"data":)" + data_json + "}}";
}

// A search has its fields directly in the request, beside api_version, and not under data. The
// query and id are escaped here, while mode goes in raw and must be plain text.
std::string search_request(const std::string& query, const std::string& id,
                           const std::string& mode = "exact") {
  return R"({"request":{"api_version":1,"request_id":)" + json::compact_text(id) + R"(,"query":)" +
         json::compact_text(query) + R"(,"mode":")" + mode +
         R"(","scope":{"type":"all"},"limit":5,"cursor":null,)"
         R"("group_headwords":false,"headword_group":null,)"
         R"("search_assist":{"morphology":false,"typo_suggestions":false}}})";
}

// Panels of one test UI module over the harness's engine.
class HostCallsTest : public CommandTest {
 protected:
  // The order matters: the package has to be installed before its ref can be activated, and the
  // panel service is built last, over the module manager and the asset server.
  void SetUp() override {
    open_library();
    WorkerPackage panel{.module_id = "org.test.panel", .ui = true};
    panel.permissions = kAllPermissions;
    auto ref = modules_.install(panel);
    ASSERT_TRUE(ref) << ref.error();
    panel_ = *ref;
    ASSERT_TRUE(modules_.activate({*panel_}));
    auto assets = module_assets::ModuleAssetServer::start();
    ASSERT_TRUE(assets) << assets.error();
    ui_ = std::make_shared<ModuleUiService>(
        modules_.manager(), service_,
        std::shared_ptr<module_assets::ModuleAssetServer>(std::move(*assets)),
        "http://127.0.0.1:9/");
  }
  // Drops the fixture's share of the service while modules_ and the harness's engine, on which it
  // was built, are still alive.
  void TearDown() override { ui_.reset(); }

  // A ready panel session.
  std::string open_panel(bool read_only = false) {
    // A session takes two steps: open_ui grants its id, then ready confirms it under the module's
    // id and version. The checks are EXPECT with an early return because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    auto grant = ui_->open_ui(*panel_, read_only, nullptr);
    EXPECT_TRUE(grant) << grant.error();
    if (!grant) return {};
    EXPECT_TRUE(ui_->ready(grant->session, "org.test.panel", "1.0.0", nullptr));
    return grant->session;
  }
  // Gives tests the live session, so they can hold its gates or plant searches and sources as if a
  // call were under way.
  std::shared_ptr<module_service::UiSession> session(const std::string& id) {
    return ui_->session(id).value();
  }

  // Goes straight to serve_call, past the dispatcher and the module_call command. A success is the
  // whole reply, with the method's result under data. The args text must parse as JSON.
  vorlane_model::error::Result<json::Value> host_call(const std::string& session,
                                                      const std::string& method,
                                                      const std::string& args,
                                                      const std::string& call_id = "1") {
    return module_service::serve_call(*ui_, session, call_id, method,
                                      json::parse_value(args).value(), spawner_);
  }
  // The reply's data, failing the test on an error.
  json::Value data_of(const std::string& session, const std::string& method,
                      const std::string& args) {
    // An error also comes back as JSON null, so a caller's is_null() check proves nothing alone;
    // the EXPECT_TRUE here is what fails the test.
    auto value = host_call(session, method, args);
    EXPECT_TRUE(value) << method << ": " << value.error();
    return value ? (*value)["data"] : json::Value();
  }
  std::string error_of(const std::string& session, const std::string& method,
                       const std::string& args, const std::string& call_id = "1") {
    // An unexpected success yields a text that matches no error code, and the EXPECT_FALSE fails
    // the test even where the caller compares with EXPECT_NE.
    auto value = host_call(session, method, args, call_id);
    EXPECT_FALSE(value) << method;
    return value ? "<none>" : value.error().code;
  }

  // The open_entry args of the first article found for `query`.
  std::string entry_args(const std::string& panel, const std::string& query = "alpha",
                         const std::string& mode = "exact") {
    // Needs an imported dictionary. The hit's entry object is passed on unchanged, as open_entry
    // and the origin of a link both take it. With no hit, the failure is recorded and null data is
    // returned.
    auto page = data_of(panel, "search_entries", search_request(query, "q", mode));
    EXPECT_FALSE(page["hits"].empty()) << query;
    return page["hits"].empty() ? envelope("null")
                                : envelope(json::compact_text(page["hits"][0]["entry"]));
  }
  // Counts the leases held in the engine, across panels, so the tests compare it with an earlier
  // reading and not with a fixed number.
  std::size_t open_articles() const { return host_->inner()->leases->open_articles(); }

  WorkerModuleRoot modules_;
  std::optional<manifest::ModuleRef> panel_;
  std::shared_ptr<ModuleUiService> ui_;
  // Stands in for the program that opens outside addresses; the second part of a recorded call is
  // the address.
  RecordingSpawner spawner_;
};

TEST_F(HostCallsTest, CallIdsAndArgsSizeAreTheFrame) {
  const auto panel = open_panel();
  const std::string digits128 = "1" + std::string(127, '0');
  // An id is 1 to 128 decimal digits with no leading zero. The 128-digit one shows that it is not
  // read as a machine integer, and one digit more is refused.
  const std::pair<std::string, bool> ids[] = {
      {"1", true}, {digits128, true},       {"0", false}, {"007", false}, {"12a", false},
      {"", false}, {digits128 + "1", false}};
  for (const auto& [call_id, accepted] : ids) {
    auto value = host_call(panel, "host_info", "{}", call_id);
    EXPECT_EQ(value.has_value(), accepted) << call_id;
    if (!accepted) {
      EXPECT_EQ(value.error().code, "module_frame_invalid") << call_id;
    }
  }
  // {"pad":"..."} is 10 bytes around its text.
  const auto padded = [](std::size_t bytes) {
    // For 1048576 bytes the text is 1048566 characters long. A size below 10 would wrap around, as
    // the subtraction is unsigned.
    return json::Value{{"pad", std::string(bytes - 10, 'x')}};
  };
  // The limit is inclusive: exactly 1 MiB of arguments passes and one byte more is refused.
  // serve_call is used directly because the arguments are already a JSON value.
  EXPECT_TRUE(module_service::serve_call(*ui_, panel, "2", "host_info", padded(1048576), spawner_));
  auto over = module_service::serve_call(*ui_, panel, "2", "host_info", padded(1048577), spawner_);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, "module_frame_invalid");
  // The same general text comes with several codes in these tests, so the code alone tells a
  // caller which limit was hit.
  EXPECT_EQ(over.error().message, "Не удалось выполнить операцию UI-модуля");
}

TEST_F(HostCallsTest, HostInfoAndUnknownMethods) {
  const auto panel = open_panel();
  auto info = host_call(panel, "host_info", "{}");
  ASSERT_TRUE(info) << info.error();
  // The whole reply is compared as text, so an added field, another version or a service time
  // other than 0.0 fails here.
  EXPECT_EQ(json::compact_text(*info),
            R"({"api_version":1,"data":{"library_actions":true,"name":"Vorlane",)"
            R"("search_assist":{"morphology":true,"typo_suggestions":true},"version":"0.4.20"},)"
            R"("t_service_ms":0.0})");
  // Compared byte for byte, and the command's own methods have no branch.
  for (const char* method : {"Get_job", "host_info ", "choose_export_folder",
                             "select_import_sources", "prepare_import_source"}) {
    EXPECT_EQ(error_of(panel, method, "{}"), "module_permission_denied") << method;
  }
  // A method that has a branch gets past the name check: cleanup with an empty object fails on its
  // data, and get_job with version 2 fails on the version.
  EXPECT_EQ(error_of(panel, "cleanup", envelope("{}")), "invalid_data");
  EXPECT_EQ(error_of(panel, "get_job", R"({"request":{"api_version":2,"data":"j"}})"),
            "unsupported_api_version");
}

TEST_F(HostCallsTest, SaveGroupLimitsAndTheTrimmedTitle) {
  const auto panel = open_panel();
  const auto dictionary = import_dictionary();
  // With one space at each end the title is sent as 100 characters, and the 98 left after trimming
  // are what list_groups returns.
  const std::string title98(98, 't');
  // One title is nothing but spaces, so it is empty once trimmed; the other has 101 characters.
  for (const std::string& title : {std::string("   "), std::string(101, 't')}) {
    auto refused =
        host_call(panel, "save_group",
                  envelope(R"({"group_id":"g1","title":")" + title + R"(","dictionary_ids":[]})"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "invalid_group");
    EXPECT_EQ(refused.error().message, "Не удалось выполнить операцию UI-модуля");
  }
  json::Value many = json::Value::array();
  // Repeats the id of a dictionary that exists, so an unknown dictionary cannot be the reason for
  // the refusal.
  for (int i = 0; i < 10001; ++i) many.push_back(dictionary);
  EXPECT_EQ(error_of(panel, "save_group",
                     envelope(R"({"group_id":"g1","title":"t","dictionary_ids":)" +
                              json::compact_text(many) + "}")),
            "invalid_group");
  EXPECT_TRUE(data_of(panel, "save_group",
                      envelope(R"({"group_id":"g1","title":" )" + title98 +
                               R"( ","dictionary_ids":[")" + dictionary + R"("]})"))
                  .is_null());
  const auto groups = data_of(panel, "list_groups", envelope(R"({"limit":10})"));
  ASSERT_EQ(groups["items"].size(), 1u);
  EXPECT_EQ(groups["items"][0]["title"], title98);
}

TEST_F(HostCallsTest, DictionaryDetailsWithAndWithoutItsPackage) {
  const auto panel = open_panel();
  const auto dictionary = import_dictionary();
  // The import chooses the version, so it is looked up in the library snapshot. If no row matched,
  // it would stay empty and the entry count below would not be 3.
  std::string version;
  for (const auto& row : host_->library_snapshot().dictionaries)
    if (row.dictionary_id == dictionary) version = row.dictionary_version;
  const auto details = [&](const std::string& v) {
    return data_of(panel, "dictionary_details",
                   envelope(R"({"id":")" + dictionary + R"(","version":")" + v + R"("})"));
  };
  auto read = details(version);
  EXPECT_EQ(read["entries"], 3);
  EXPECT_EQ(read["description"], "");
  EXPECT_TRUE(read["diagnostics"].is_null() || read["diagnostics"].is_object());
  ASSERT_TRUE(data_of(panel, "edit_dictionary",
                      envelope(R"({"id":")" + dictionary +
                               R"(","title":"Mine","description":"My own words"})"))
                  .is_null());
  // A package that cannot be read loses only its entry count.
  auto unreadable = details("nosuchversion");
  EXPECT_TRUE(unreadable["entries"].is_null());
  // No package has this version, yet the edited description is returned, so it does not depend on
  // reading that package.
  EXPECT_EQ(unreadable["description"], "My own words");
}

TEST_F(HostCallsTest, ListImportFormatsPagesTheActiveImporters) {
  const auto panel = open_panel();
  // The panel stays active beside the 26 importers but takes no row in the list, which the null
  // next at the end of the second page confirms.
  std::vector<manifest::ModuleRef> active = {*panel_};
  for (int i = 0; i < 26; ++i) {
    char id[32];
    // The two-digit padding makes the order of the ids as text match their numbers, so m09 sorts
    // before m10.
    std::snprintf(id, sizeof id, "org.fmt.m%02d", i);
    auto ref = modules_.cache({.module_id = id, .provides = {"import.dsl"}});
    ASSERT_TRUE(ref) << ref.error();
    active.push_back(*ref);
  }
  ASSERT_TRUE(modules_.activate(active));
  auto page = data_of(panel, "list_import_formats", envelope("{}"));
  EXPECT_EQ(page["items"].size(), 25u);
  // The first page holds m00 to m24, and next is the last id on it, to be passed back as after.
  EXPECT_EQ(page["next"], "org.fmt.m24");
  // The id given as after is itself left out: from m00 the page runs from m01 to m25. It is full
  // and still the last, so a full page does not mean that more follow; a null next does.
  page = data_of(panel, "list_import_formats", envelope(R"({"after":"org.fmt.m00"})"));
  EXPECT_EQ(page["items"].size(), 25u);
  EXPECT_TRUE(page["next"].is_null());
}

TEST_F(HostCallsTest, TheThirtyThirdLeaseIsRefusedAndLeavesNothing) {
  const auto panel = open_panel();
  import_dictionary();
  const auto entry = entry_args(panel);
  std::string first_lease;
  // Opening the same entry again takes a new lease, so one article is enough to use up the panel's
  // 32.
  for (int i = 0; i < 32; ++i) {
    auto view = data_of(panel, "open_entry", entry);
    if (i == 0) first_lease = view["lease_id"].get<std::string>();
  }
  // Read with all 32 leases held. The refused call must leave this number as it is, or a refusal
  // would leak an open article.
  const auto before = open_articles();
  auto refused = host_call(panel, "open_entry", entry);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "module_lease_limit");
  EXPECT_EQ(refused.error().message, "Не удалось выполнить операцию UI-модуля");
  EXPECT_EQ(open_articles(), before);
  // Giving back one lease makes room for exactly the next open_entry, which brings the panel to 32
  // again.
  EXPECT_TRUE(data_of(panel, "release_article", envelope("\"" + first_lease + "\"")).is_null());
  EXPECT_TRUE(host_call(panel, "open_entry", entry));
  // Closing the panel returns every lease.
  ui_->close(panel);
  // One released and one opened cancel out, so closing the panel must lower the count by the full
  // 32.
  EXPECT_EQ(open_articles(), before - 32);
}

TEST_F(HostCallsTest, ArticleGateRefusesASecondRenderOfTheSamePanelOnly) {
  const auto panel = open_panel();
  const auto other = open_panel();
  import_dictionary();
  // Found before the gate is taken, so inside the block just the two open_entry calls meet it.
  const auto entry = entry_args(panel);
  {
    // As an open_entry of the panel still running would.
    std::lock_guard running(session(panel)->article_gate);
    // The refusal has to come at once: the gate stays held until this block ends, so a call that
    // waited for it would hang the test.
    auto busy = host_call(panel, "open_entry", entry);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().code, "module_article_busy");
    EXPECT_TRUE(host_call(other, "open_entry", entry));
  }
  // The same call passes once the gate is free, so the busy refusal left nothing behind in the
  // session.
  EXPECT_TRUE(host_call(panel, "open_entry", entry));
}

TEST_F(HostCallsTest, LinksFollowOnlyThisPanelsArticles) {
  const auto panel = open_panel();
  const auto other = open_panel();
  import_dictionary();
  const auto entry = entry_args(panel);
  const auto view = data_of(other, "open_entry", entry);
  // Takes the entry back out of the open_entry arguments, since a link names the article it comes
  // from by that same object.
  const auto origin = json::parse_value(entry).value()["request"]["data"];
  const auto link = envelope(R"({"origin":)" + json::compact_text(origin) + R"(,"link_id":"x"})");
  // This panel found the entry by its own search but did not open it, and the lease held by the
  // other panel does not count for it.
  EXPECT_EQ(error_of(panel, "resolve_link", link), "module_lease_invalid");
  EXPECT_EQ(error_of(panel, "open_external", link), "module_lease_invalid");
  // The panel with the lease gets past that check and fails later, because the article has no link
  // called x. Once the lease is released, the same request fails on the lease again.
  EXPECT_NE(error_of(other, "resolve_link", link), "module_lease_invalid");
  (void)data_of(other, "release_article",
                envelope("\"" + view["lease_id"].get<std::string>() + "\""));
  EXPECT_EQ(error_of(other, "resolve_link", link), "module_lease_invalid");
  EXPECT_TRUE(spawner_.calls.empty());
}

TEST_F(HostCallsTest, AnArticleOverOneMebibyteIsDeliveredOtherRepliesAreNot) {
  const auto panel = open_panel();
  std::string huge;
  while (huge.size() < 700'000) huge += "abcdefg ";
  // The headword has 700,000 characters, and the 50 diagnostics of 25,000 characters add up to
  // 1,250,000, so both replies outgrow 1048576 bytes. The script must be set before the import
  // that reads it.
  vorlane_host::testing::ImportScript script;
  script.headwords = {huge};
  for (int i = 0; i < 50; ++i)
    script.diagnostics.push_back({"note", std::string(25'000, 'd'), std::nullopt, std::nullopt});
  executor_->set_script(script);
  import_dictionary();
  // A prefix search is needed because the headword is the entire long text, which the exact query
  // abcdefg would not equal.
  auto article = host_call(panel, "open_entry", entry_args(panel, "abcdefg", "prefix"));
  ASSERT_TRUE(article) << article.error();
  // Confirms that the article really is over the limit; without this, its delivery would show
  // nothing.
  EXPECT_GT(json::compact_text(*article).size(), 1048576u);
  const auto jobs = host_->jobs_page(std::nullopt, 1);
  ASSERT_TRUE(jobs && !jobs->empty());
  const auto job = jobs->front().job_id;
  auto page =
      host_call(panel, "job_diagnostics", envelope(R"({"id":")" + job + R"(","offset":0})"));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().code, "module_frame_too_large");
  EXPECT_EQ(page.error().message, "Не удалось выполнить операцию UI-модуля");
}

// A panel whose first article links to an outside address ("web") and to
// another entry ("entry").
class ExternalLinkTest : public HostCallsTest {
 protected:
  void SetUp() override {
    HostCallsTest::SetUp();
    using vorlane_model::entry::LinkKind;
    vorlane_host::testing::ImportScript script;
    script.links = {{"web", LinkKind::external, "https://example.com/a", std::nullopt, "w"},
                    {"entry", LinkKind::entry, "beta", std::nullopt, "b"}};
    // The import takes its links from the script, so the script has to be in place first.
    executor_->set_script(script);
    import_dictionary();
    panel_session_ = open_panel();
    // The article is then opened and its lease kept for the whole test, because link calls without
    // one end in module_lease_invalid.
    entry_ = entry_args(panel_session_);
    (void)data_of(panel_session_, "open_entry", entry_);
  }
  // The origin is the entry opened in SetUp, and the link id is spliced in unescaped, so it must
  // be plain text.
  std::string link(const std::string& link_id) const {
    const auto origin = json::parse_value(entry_).value()["request"]["data"];
    return envelope(R"({"origin":)" + json::compact_text(origin) + R"(,"link_id":")" + link_id +
                    R"("})");
  }

  std::string panel_session_;
  std::string entry_;
};

TEST_F(ExternalLinkTest, OnlyOutsideAddressesReachTheOpener) {
  EXPECT_TRUE(data_of(panel_session_, "open_external", link("web")).is_null());
  ASSERT_EQ(spawner_.calls.size(), 1u);
  EXPECT_EQ(spawner_.calls[0].second, "https://example.com/a");
  // The link exists and its article is leased, but it leads to another entry, so it is refused
  // before anything is spawned.
  auto inside = host_call(panel_session_, "open_external", link("entry"));
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().code, "unsafe_external_url");
  EXPECT_EQ(inside.error().message, "Не удалось выполнить операцию UI-модуля");
  // Resolving an outside link just reports its status; the count below stays at the one spawn made
  // by open_external.
  EXPECT_EQ(data_of(panel_session_, "resolve_link", link("web"))["status"], "external");
  EXPECT_EQ(spawner_.calls.size(), 1u);
}

// Closes the panel while the opener starts, as a close racing a write would.
class ClosingSpawner final : public shell::ProcessSpawner {
 public:
  // Must be set before the first spawn, since calling an empty std::function throws.
  std::function<void()> on_spawn;
  int spawned = 0;
  vorlane_model::error::Result<void> spawn(const std::filesystem::path&,
                                           const std::string&) override {
    // Counted before the callback closes the session, so the test can tell that the write took
    // place. The spawn then reports success, leaving the closed session as the one reason for an
    // error.
    ++spawned;
    on_spawn();
    return {};
  }
};

TEST_F(ExternalLinkTest, ASessionClosedDuringAWriteGetsNoAnswerButTheWriteStays) {
  ClosingSpawner closing;
  closing.on_spawn = [&] { ui_->close(panel_session_); };
  // Calls serve_call directly because host_call would pass the recording spawner instead of this
  // one.
  auto value = module_service::serve_call(*ui_, panel_session_, "7", "open_external",
                                          json::parse_value(link("web")).value(), closing);
  ASSERT_FALSE(value);
  // The session was open when the call began and the spawn succeeded, so this code can come just
  // from looking at the session again before the reply is given.
  EXPECT_EQ(value.error().code, "module_session_closed");
  EXPECT_EQ(value.error().message, "UI-сессия закрыта");
  EXPECT_EQ(closing.spawned, 1);
}

std::string search_args(const std::string& request_id) {
  return search_request("alpha", request_id);
}

TEST_F(HostCallsTest, SearchRepliesCarryThePanelsRequestId) {
  const auto panel = open_panel();
  import_dictionary();
  auto reply = host_call(panel, "search_entries", search_args("panel-7"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["data"]["request_id"], "panel-7");
  EXPECT_FALSE((*reply)["data"]["hits"].empty());
  EXPECT_TRUE((*reply)["t_service_ms"].is_number_float());
  // A finished search must leave both the session's map and the service's count, or it would go on
  // using up a place and blocking its request id.
  EXPECT_TRUE(session(panel)->data.searches.empty());
  EXPECT_EQ(service_->searches().running(), 0u);
  // The panel's id is judged like the service's own.
  const std::pair<std::string, const char*> ids[] = {{"", "invalid_request_id"},
                                                     {std::string(129, 'r'), "invalid_request_id"}};
  // The length runs from 1 to 128: empty and 129 characters are refused here, and 128 passes
  // below.
  for (const auto& [id, code] : ids) {
    auto refused = host_call(panel, "search_entries", search_args(id));
    ASSERT_FALSE(refused) << id.size();
    EXPECT_EQ(refused.error().code, code);
    // Unlike the limits on groups, leases and frames, this refusal reaches the panel with a text
    // of its own.
    EXPECT_EQ(refused.error().message, "Некорректный ID запроса");
  }
  EXPECT_EQ((*host_call(panel, "search_entries",
                        search_args(std::string(128, 'r'))))["data"]["request_id"],
            std::string(128, 'r'));
}

TEST_F(HostCallsTest, ARunningRequestIdIsBusyInItsOwnSessionOnly) {
  const auto panel = open_panel();
  const auto other = open_panel();
  import_dictionary();
  vorlane_model::import::CancelToken running;
  {
    // The lock ends with the block, before the host calls that look at the same searches.
    std::lock_guard lock(session(panel)->data_mutex);
    // Stored under 99 while its request id is dup, so the busy check and cancel_search have to
    // compare the id inside the value and not the map's key. The stored token shares its state
    // with running, which is how the cancel shows below.
    session(panel)->data.searches.emplace("99", module_service::ActiveSearch{"dup", running});
  }
  EXPECT_EQ(error_of(panel, "search_entries", search_args("dup")), "search_busy");
  // The same id is free in another session, and in this one a different id may run beside dup.
  EXPECT_TRUE(host_call(other, "search_entries", search_args("dup")));
  EXPECT_TRUE(host_call(panel, "search_entries", search_args("fresh")));
  // cancel_search reaches the search by the panel's id; an id not running
  // is no error.
  EXPECT_TRUE(data_of(panel, "cancel_search", envelope(R"("none")")).is_null());
  // Cancelling an id that is not running must not touch the search that is.
  EXPECT_FALSE(running.is_cancelled());
  EXPECT_TRUE(data_of(panel, "cancel_search", envelope(R"("dup")")).is_null());
  EXPECT_TRUE(running.is_cancelled());
}

TEST_F(HostCallsTest, ThirtyTwoSearchesAtOnce) {
  const auto panel = open_panel();
  import_dictionary();
  {
    std::lock_guard lock(session(panel)->data_mutex);
    // The planted ids are r0 to r31, so another clashes with none of them and the refusal comes
    // from their number alone.
    for (int i = 0; i < 32; ++i)
      session(panel)->data.searches.emplace(
          std::to_string(100 + i), module_service::ActiveSearch{"r" + std::to_string(i), {}});
  }
  EXPECT_EQ(error_of(panel, "search_entries", search_args("another")), "search_busy");
}

// A selection registered with the engine and with one panel, for the
// installed importer.
class SelectionTest : public HostCallsTest {
 protected:
  // The panel is activated again together with the importer, so both are active when the tests
  // open their sessions.
  void SetUp() override {
    HostCallsTest::SetUp();
    WorkerPackage importer{.module_id = "org.test.importer", .provides = {"import.dsl"}};
    auto ref = modules_.install(importer);
    ASSERT_TRUE(ref) << ref.error();
    ASSERT_TRUE(modules_.activate({*panel_, *ref}));
    importer_ = ref->id;
  }
  // Does by hand what choosing a file would leave behind: the engine issues a token for the
  // source, and the session records that token with the importer that is to read it. start_import
  // needs the session's record, so a token known to the engine alone is refused.
  std::string select(const std::string& panel) {
    vorlane_model::import::SourceSelection selection;
    selection.main = write_file("source.dsl");
    auto token = host_->register_source(selection);
    EXPECT_TRUE(token) << token.error();
    std::lock_guard lock(session(panel)->data_mutex);
    session(panel)->data.sources.emplace(*token, importer_);
    return *token;
  }
  // The target is the one null in this text, which AFailedStartForgetsTheSelection relies on when
  // it replaces it.
  static std::string import_args(const std::string& selection) {
    return R"({"request":{"api_version":1,"source_selection_id":")" + selection +
           R"(","target_dictionary_id":null,"encoding":"auto"}})";
  }

  // A placeholder to start from; SetUp overwrites it with the installed importer's id.
  manifest::ModuleId importer_ = manifest::ModuleId::from_str("org.none.yet").value();
};

TEST_F(SelectionTest, AnotherSessionsSelectionIsRefused) {
  const auto panel = open_panel();
  const auto other = open_panel();
  const auto selection = select(panel);
  // The token is valid for the engine but is not recorded in this session, and that is what
  // refuses it.
  auto refused = host_call(other, "start_import", import_args(selection));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "module_selection_invalid");
  EXPECT_EQ(refused.error().message, "Выберите источники в этой панели");
  // Nor may the other panel discard it.
  EXPECT_TRUE(data_of(other, "discard_import_source", envelope('"' + selection + '"')).is_null());
  // The other panel's discard answered null like a real one, so this start is the proof that
  // neither it nor the refused import touched the selection.
  auto job = host_call(panel, "start_import", import_args(selection));
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(wait_ready((*job)["data"].get<std::string>()).stage,
            vorlane_model::jobs::JobStage::ready);
  // Used once, gone.
  EXPECT_EQ(error_of(panel, "start_import", import_args(selection)), "module_selection_invalid");
}

TEST_F(SelectionTest, AFailedStartForgetsTheSelection) {
  const auto panel = open_panel();
  const auto selection = select(panel);
  // The engine refuses an unknown target dictionary.
  auto args = import_args(selection);
  // Replaces the four characters of null with the quoted name, so the rest of the request stays
  // valid.
  args.replace(args.find("null"), 4, R"("nosuchdictionary")");
  auto failed = host_call(panel, "start_import", args);
  ASSERT_FALSE(failed);
  // This time the request has a target that would be accepted, so the refusal shows that the
  // failed attempt had already used up the selection. The user has to choose the source again.
  EXPECT_EQ(error_of(panel, "start_import", import_args(selection)), "module_selection_invalid");
  EXPECT_TRUE(session(panel)->data.sources.empty());
}

TEST_F(SelectionTest, DiscardDropsOnlyThisPanelsSelection) {
  const auto panel = open_panel();
  const auto selection = select(panel);
  // A null id is accepted and drops nothing, as the selection is still there for the next call to
  // discard.
  EXPECT_TRUE(data_of(panel, "discard_import_source", envelope("null")).is_null());
  EXPECT_TRUE(data_of(panel, "discard_import_source", envelope('"' + selection + '"')).is_null());
  EXPECT_TRUE(session(panel)->data.sources.empty());
  EXPECT_TRUE(data_of(panel, "source_download", "{}").is_null());
}

// The command itself, through the dispatcher.
class ModuleCallCommandTest : public HostCallsTest {
 protected:
  void SetUp() override {
    HostCallsTest::SetUp();
    // The command finds the panel service through state_, so it has to be put there before the
    // first module_call. The slot holds a second share of ui_.
    state_.put(std::shared_ptr<module_commands::ModuleUiState>(new module_commands::ModuleUiState{
        service_slot::ServiceSlot<std::shared_ptr<ModuleUiService>>(ui_)}));
  }
  // The session, call id and method go in unescaped, and args is raw JSON, so null and an envelope
  // both fit.
  Called module_call(const std::string& session, const std::string& call_id,
                     const std::string& method, const std::string& args) {
    return data("module_call", R"({"session":")" + session + R"(","call_id":")" + call_id +
                                   R"(","method":")" + method + R"(","args":)" + args + "}");
  }
};

TEST_F(ModuleCallCommandTest, AnswersTheMethodsOwnReply) {
  const auto panel = open_panel();
  auto info = module_call(panel, "1", "host_info", "null");
  ASSERT_TRUE(info.answer && info.answer->resolved) << info.answer->json;
  EXPECT_EQ(info.value()["data"]["name"], "Vorlane");
  // The frame and session checks seen with serve_call hold through the command too, and their
  // codes reach the page unchanged.
  EXPECT_EQ(module_call(panel, "0", "host_info", "null").code(), "module_frame_invalid");
  EXPECT_EQ(module_call("nosession", "1", "host_info", "null").code(), "module_session_closed");
  // Source staging is admitted and authorised, then finds nothing pending.
  EXPECT_EQ(module_call(panel, "1", "prepare_import_source",
                        envelope(R"({"kind":"password","password":"p"})"))
                .code(),
            "source_selection_expired");
  // Null arguments carry no request to read, so the data is refused; with the call id 0 the frame
  // is refused first, whatever the arguments.
  EXPECT_EQ(module_call(panel, "1", "prepare_import_source", "null").code(), "invalid_data");
  EXPECT_EQ(module_call(panel, "0", "prepare_import_source", "null").code(),
            "module_frame_invalid");
  EXPECT_EQ(module_call(panel, "x", "select_import_sources", "null").code(),
            "module_frame_too_large");
  const auto read_only = open_panel(true);
  // The call id 007 is malformed as well, so this code shows that the read-only check comes before
  // the one on the id.
  EXPECT_EQ(module_call(read_only, "007", "select_import_sources", "null").code(),
            "module_probe_readonly");
  {
    // Held until the block ends, as a source preparation still under way would hold it. A second
    // one is refused at once and not queued.
    auto busy = session(panel)->preparation_gate.try_acquire();
    ASSERT_TRUE(busy);
    EXPECT_EQ(module_call(panel, "1", "select_import_sources", "null").code(),
              "source_preparation_busy");
  }
}

// As many panels as the blocking pool has threads each wait on a dialog or
// a download at once (the dialogs held open, the server stalled); the
// searches and other calls of a ninth panel, and the page's own commands,
// still answer, since a wait for the user or a server holds no pool thread.
TEST_F(ModuleCallCommandTest, OpenDialogsAndDownloadsLeaveOtherCallsAnswering) {
  // The answer to the download stalls for 120 seconds, much longer than the polling below, so the
  // downloads are still open while the other calls are tried.
  auto server = vorlane_http::testing::TestServer::start_plain();
  ASSERT_TRUE(server) << server.error();
  (*server)->answer(
      "/slow.zip",
      {.body = std::string(1000, 'z'), .stall_after = 0, .stall = std::chrono::seconds(120)});
  // The clipboard offers the stalled address, so preparing that candidate starts a download that
  // does not finish.
  framework_.put_on_clipboard(app::ClipboardContent{{}, (*server)->url("/slow.zip")});
  ui_->set_framework(&framework_);
  vorlane_module_runtime_testing::WorkerPackage importer{.module_id = "org.test.importer"};
  importer.provides = {"import.dsl"};
  importer.source_filters = {{"DSL", {"dsl"}, true}};
  auto importer_ref = modules_.cache(importer);
  ASSERT_TRUE(importer_ref) << importer_ref.error();
  ASSERT_TRUE(modules_.activate({*panel_, *importer_ref}));
  // From here on an opened dialog stays open until cancel_held_dialogs is called.
  framework_.hold_dialogs();
  const std::vector<std::string> methods = {"select_import_sources", "choose_export_folder",
                                            "prepare_import_source"};
  std::vector<std::string> panels;
  std::vector<Sent> waiting;
  // With three methods in turn, panels 0, 3 and 6 select sources, 1, 4 and 7 choose a folder, and
  // 2 and 5 download: six dialogs and two downloads.
  for (std::size_t i = 0; i < 8; ++i) {
    panels.push_back(open_panel());
    const std::string& method = methods[i % methods.size()];
    std::string args = envelope(R"({"include_resource_folder":false})");
    if (method == "prepare_import_source") {
      // The candidate id is asked for by the panel that will use it, just before its
      // prepare_import_source call.
      auto offer = host_call(panels.back(), "clipboard_import_candidate", envelope("null"));
      ASSERT_TRUE(offer) << offer.error();
      args = envelope(R"({"kind":"clipboard","candidate_id":")" +
                      (*offer)["data"]["id"].get<std::string>() + R"("})");
    }
    // Sent without waiting for the answer, since none of these calls can end yet; the answers are
    // collected at the end of the test.
    waiting.push_back(send("module_call", R"({"request":{"api_version":1,"data":{"session":")" +
                                              panels.back() + R"(","call_id":"1","method":")" +
                                              method + R"(","args":)" + args + "}}}"));
  }
  // Six dialogs open and two downloads under way.
  for (int i = 0; i < 2000; ++i) {
    if (framework_.held_dialogs() == 6 && (*server)->received().size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(framework_.held_dialogs(), 6u);
  ASSERT_EQ((*server)->received().size(), 2u);

  const auto reader = open_panel();
  auto info = module_call(reader, "1", "host_info", "null");
  // A missing answer means that the call timed out, which is what would happen if the open waits
  // held the pool's threads.
  ASSERT_TRUE(info.answer) << "host_info waited behind the dialogs";
  EXPECT_EQ(info.value()["data"]["name"], "Vorlane");
  auto found = module_call(reader, "2", "search_entries", search_request("alpha", "s"));
  ASSERT_TRUE(found.answer) << "the search waited behind the dialogs";
  // No dictionary is imported in this test, so the check asks for the hits field and not for a
  // hit.
  EXPECT_TRUE(found.value()["data"].contains("hits")) << found.answer->json;
  auto listed = data("list_dictionaries", R"({"after":null,"limit":10})");
  ASSERT_TRUE(listed.answer) << "the page's command waited behind the dialogs";

  // Each wait ends: the dialogs cancelled, the downloads by their panels'
  // closing.
  framework_.cancel_held_dialogs();
  // Starts at 2 and steps by 3, which closes panels 2 and 5, the two that are downloading.
  for (std::size_t i = 2; i < panels.size(); i += methods.size()) ui_->close(panels[i]);
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    auto ended = wait(waiting[i]);
    ASSERT_TRUE(ended.answer) << i;
    // The two endings differ: a closed panel's call fails with module_session_closed, while a
    // cancelled dialog is a normal reply with null data.
    if (methods[i % methods.size()] == "prepare_import_source") {
      EXPECT_EQ(ended.code(), "module_session_closed") << i;
    } else {
      EXPECT_TRUE(ended.value()["data"].is_null()) << i << ": " << ended.answer->json;
    }
  }
}

}  // namespace
}  // namespace vorlane_desktop::testing
