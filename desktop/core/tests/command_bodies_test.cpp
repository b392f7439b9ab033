/*
 * Runs command bodies by name through a BodyTable, with an in-memory window framework and a
 * recording process spawner in place of a real dialog and opener. The fixture fills the table and
 * the shared state, call() runs a body and waits for its answer, and outcome() shortens that
 * answer to one string to compare. No engine is registered at first, so commands that need the
 * profile answer `core_profile_closed` until open_engine() adds one. The last test skips the table
 * and calls open_external directly on a built article package.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "article_fixture.hpp"
#include "recording_spawner.hpp"
#include "vorlane_desktop/commands/library_access.hpp"
#include "vorlane_desktop/commands/shell_commands.hpp"
#include "vorlane_desktop/commands/validation_hooks.hpp"
#include "vorlane_desktop/dispatch/body_table.hpp"
#include "vorlane_desktop/service/external_request.hpp"
#include "vorlane_desktop/working_folder/working_folder.hpp"
#include "vorlane_desktop/working_folder/working_folder_commands.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop {
namespace {

namespace stdfs = std::filesystem;
namespace json = vorlane_model::json;
using dispatch::CommandAnswer;
using testing::RecordingSpawner;

// The window framework in memory: the folder dialog answers what the test
// set and records how it was asked.
class MemoryFramework final : public app::Framework {
 public:
  vorlane_model::error::Result<stdfs::path> app_data_folder() const override {
    return stdfs::path("/");
  }
  vorlane_model::error::Result<stdfs::path> resource_folder() const override {
    return stdfs::path("/");
  }
  void emit(std::string_view, std::string) override {}
  std::vector<stdfs::path> pick_files(std::string_view,
                                      const std::vector<app::FileFilter>&) override {
    return {};
  }
  // Answers like the call below but records nothing, so a command that used this one would leave
  // the asked title and start empty.
  std::optional<stdfs::path> pick_folder(std::string_view) override { return answer; }
  std::optional<stdfs::path> pick_folder_from(std::string_view title,
                                              const stdfs::path& start) override {
    asked_title = title;
    asked_start = start;
    return answer;
  }
  void show_message(app::MessageLevel, std::string_view, std::string_view) override {}
  void request_exit(int) override {}

  // Empty stands for a dialog closed without a choice, which is the state each test begins with.
  std::optional<stdfs::path> answer;
  std::string asked_title;
  stdfs::path asked_start;
};

class CommandBodiesTest : public ::testing::Test {
 protected:
  CommandBodiesTest() {
    working_folder::add_working_folder_commands(table_);
    commands::add_shell_commands(table_);
    commands::add_validation_commands(table_);
    stdfs::create_directories(app_data_ / "profile");
    // The fresh folder has no location record, so load settles on the default profile under
    // app_data_.
    auto loaded = working_folder::WorkingFolder::load(app_data_ / "profile", app_data_);
    state_.put(std::make_shared<working_folder::WorkingFolder>(std::move(loaded.value())));
    // The explicit type registers the spawner under its interface. Left to deduction, it would be
    // stored as RecordingSpawner, and a lookup by the interface would find nothing.
    state_.put<shell::ProcessSpawner>(spawner_);
  }

  // Opens a real engine on the default profile and makes it available to later calls. The function
  // returns void because a fatal ASSERT needs that. A test calls it before the first command that
  // needs the profile.
  void open_engine() {
    auto opened = vorlane_host::Host::open_prepared(
        vorlane_host::ProfileHandle{app_data_ / "profile", {}, {}}, false,
        std::make_shared<vorlane_host::import_executor::UnavailableImportExecutor>());
    ASSERT_TRUE(opened) << opened.error();
    auto engine = std::make_shared<vorlane_host::Host>(std::move(*opened));
    commands::LibraryAccess access;
    // The callback holds the engine by shared pointer and gives the same instance to each
    // borrower, so it lives at least as long as the registered access object.
    access.engine =
        [engine]() -> vorlane_model::error::Result<std::shared_ptr<vorlane_host::Host>> {
      return engine;
    };
    state_.put(std::make_shared<commands::LibraryAccess>(std::move(access)));
  }

  // Runs one command to its end. An inline body answers on the test thread; a task body is spawned
  // on the runtime and the test thread blocks until the promise is filled. The arguments must be
  // valid JSON, since they are parsed here and not by the command.
  CommandAnswer call(const std::string& command, const std::string& arguments) {
    const auto* body = table_.find(command);
    EXPECT_NE(body, nullptr) << command;
    dispatch::CommandCall call{command, json::parse_value(arguments).value(), "main"};
    if (const auto* inline_body = std::get_if<dispatch::InlineBody>(body))
      return (*inline_body)(context_, call);
    std::promise<CommandAnswer> done;
    runtime_.spawn(
        run_task(&std::get<dispatch::TaskBody>(*body), &context_, std::move(call), &done));
    return done.get_future().get();
  }
  // A coroutine of its own, so that everything it uses lives in its frame.
  static asio::awaitable<void> run_task(const dispatch::TaskBody* task,
                                        dispatch::CommandContext* context,
                                        dispatch::CommandCall call,
                                        std::promise<CommandAnswer>* done) {
    done->set_value(co_await (*task)(*context, std::move(call)));
  }

  // Pastes `data` in as raw JSON, so text needs its own quotes: request("\"en\"") gives
  // `{"request":{"api_version":1,"data":"en"}}`.
  static std::string request(const std::string& data, int version = 1) {
    return R"({"request":{"api_version":)" + std::to_string(version) + R"(,"data":)" + data + "}}";
  }
  // The reply's data as compact JSON, or "<code>" of the error object, or
  // "refusal: <text>" for the framework's plain text.
  static std::string outcome(const CommandAnswer& answer) {
    auto value = json::parse_value(answer.json).value();
    // A string must be handled first: a refusal is unresolved too, but has no `code` member to
    // read.
    if (value.is_string()) return "refusal: " + value.get<std::string>();
    if (!answer.resolved) return "<" + value["code"].get<std::string>() + ">";
    // Each successful answer is checked here for version 1 and a zero time, so the tests need to
    // compare only the data.
    EXPECT_EQ(value["api_version"], 1);
    EXPECT_EQ(value["t_service_ms"], 0);
    return value["data"].dump();
  }

  // Declaration order matters below: app_data_ is built from folder_, and context_ from the state,
  // the framework and the runtime, so each must come after what it uses.
  vorlane_testing::TestFolder folder_;
  stdfs::path app_data_ = folder_.path() / "data";
  std::shared_ptr<RecordingSpawner> spawner_ = std::make_shared<RecordingSpawner>();
  app::SharedState state_;
  MemoryFramework framework_;
  runtime::AsyncRuntime runtime_{1, 2};
  dispatch::CommandContext context_{state_, framework_, runtime_};
  dispatch::BodyTable table_;
};

TEST_F(CommandBodiesTest, TheWorkingFolderAndTheDialog) {
  // `display` comes first although the codec writes `path` first, because outcome() parses the
  // answer and dumps it again with the members in alphabetical order. The path's value is the
  // base64 form of its raw bytes.
  const std::string here = R"({"display":")" + app_data_.string() +
                           R"(","path":{"encoding":"unix_bytes","value":")" +
                           vorlane_model::encoding::base64_encode(app_data_.string()) + R"("}})";
  EXPECT_EQ(outcome(call("working_folder", request("null"))), here);
  // The framework has no answer set yet, so this is the cancelled dialog: a success with null
  // data. It was still asked to start in the current folder.
  EXPECT_EQ(outcome(call("choose_working_folder", request("null"))), "null");
  EXPECT_EQ(framework_.asked_title, "Выберите рабочую папку Vorlane");
  EXPECT_EQ(framework_.asked_start, app_data_);
  framework_.answer = app_data_;
  EXPECT_EQ(outcome(call("choose_working_folder", request("null"))), here);
}

// The framework's refusal before any work, then the version, then the
// profile: in that order, for each command of this group.
TEST_F(CommandBodiesTest, RefusalsInTheirOrder) {
  const std::string path = R"({"encoding":"unix_bytes","value":"L3RtcA=="})";
  const std::string link =
      R"({"origin":{"dictionary_id":"d","dictionary_version":"v","entry_id":"e"},"link_id":"l"})";
  struct Row {
    const char* command;
    std::string arguments;
    std::string expected;
  };
  // Several rows are wrong in more than one way, and the expected text shows which check comes
  // first. No engine is open, yet version 2 with a good path gives the version error, and a
  // Windows path gives `invalid_native_path`; only a request with nothing else wrong reaches
  // `core_profile_closed`. The validation rows show the same order, version before
  // `validation_disabled`, and that their data may be an object or an array.
  const Row rows[] = {
      {"working_folder", request("null", 2), "<unsupported_api_version>"},
      {"working_folder", R"({"request":{"api_version":1}})",
       "refusal: invalid args `request` for command `working_folder`: missing field `data`"},
      {"choose_working_folder", request("1"),
       "refusal: invalid args `request` for command "
       "`choose_working_folder`: invalid type: integer `1`, "
       "expected unit"},
      {"move_working_folder", request(path, 2), "<unsupported_api_version>"},
      {"move_working_folder", request(R"({"encoding":"windows_utf16","value":"AAAA"})"),
       "<invalid_native_path>"},
      {"move_working_folder", request(path), "<core_profile_closed>"},
      {"host_info", request("null", 0), "<unsupported_api_version>"},
      {"host_info", request("null"), "<core_profile_closed>"},
      {"open_external", request(link, 2), "<unsupported_api_version>"},
      {"open_external", request(link), "<core_profile_closed>"},
      {"open_donation", request("null", 2), "<unsupported_api_version>"},
      {"validation_source", request(R"({"main":"a","attachments":[]})"), "<validation_disabled>"},
      {"validation_source", request(R"(["a",["b"]])"), "<validation_disabled>"},
      {"validation_source", request(R"({"main":"a","attachments":[]})", 2),
       "<unsupported_api_version>"},
      {"validation_finish", request(R"({"report":{"x":1},"exit_code":-3})"),
       "<validation_disabled>"},
      {"validation_finish", request(R"([null,0])", 2), "<unsupported_api_version>"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(outcome(call(row.command, row.arguments)), row.expected)
        << row.command << " " << row.arguments;
  // None of the refused commands, `open_external` and `open_donation` included, may have started a
  // process.
  EXPECT_TRUE(spawner_->calls.empty());

  // The readers name their records in the framework's refusals.
  for (const auto& [command, data, name] :
       {std::tuple{"open_external", "\"x\"", "struct ExternalRequest"},
        std::tuple{"validation_source", R"({"main":"a","attachments":"b"})", "a sequence"},
        std::tuple{"validation_finish", R"({"report":1})", "missing field `exit_code`"},
        std::tuple{"validation_finish", "7", "struct ValidationReport"}}) {
    // Only a fragment of the reason is compared. The prefix still matters, as it tells a refusal
    // from an error object, which outcome() puts in angle brackets.
    const std::string got = outcome(call(command, request(data)));
    EXPECT_TRUE(got.starts_with("refusal: ") && got.find(name) != std::string::npos)
        << command << ": " << got;
  }
}

// "en" opens the English page, while null and left-out data both open the fallback page. The third
// call leaves `data` out altogether, which the envelope permits for optional text.
TEST_F(CommandBodiesTest, TheDonationPageByLanguage) {
  EXPECT_EQ(outcome(call("open_donation", request("\"en\""))), "null");
  EXPECT_EQ(outcome(call("open_donation", request("null"))), "null");
  EXPECT_EQ(outcome(call("open_donation", R"({"request":{"api_version":1}})")), "null");
  // A fatal check, because the lines below index the list and would read past its end if a call
  // were missing.
  ASSERT_EQ(spawner_->calls.size(), 3u);
  EXPECT_EQ(spawner_->calls[0],
            (std::pair<std::string, std::string>{"/usr/bin/xdg-open",
                                                 std::string(commands::kDonationPages.english)}));
  EXPECT_EQ(spawner_->calls[1].second, commands::kDonationPages.fallback);
  EXPECT_EQ(spawner_->calls[2].second, commands::kDonationPages.fallback);
}

TEST_F(CommandBodiesTest, WithoutAnOpenerThePageGetsItsOwnError) {
  // ENOENT from the spawner means that the opener program itself was not found. The command
  // replaces it with an error of its own that tells the user which package to install.
  spawner_->failure = vorlane_model::error::AppError::from_errno(ENOENT);
  const auto answer = call("open_donation", request("null"));
  EXPECT_EQ(outcome(answer), "<opener_missing>");
  EXPECT_EQ(json::parse_value(answer.json).value()["message"],
            "Не найдена программа для открытия ссылок: установите пакет xdg-utils");
}

// The same data is checked on two paths. Through outcome() it has been parsed and dumped again,
// which sorts the members; the direct to_compact call shows the order in which the writer itself
// puts them. With this importer the list of capabilities is empty.
TEST_F(CommandBodiesTest, HostInfoWithTheImporterThatRefusesEveryImport) {
  open_engine();
  EXPECT_EQ(outcome(call("host_info", request("null"))),
            R"({"capabilities":[],"name":"Vorlane","search_assist":{"morphology":true,)"
            R"("typo_suggestions":true},"version":"0.4.20"})");
  EXPECT_EQ(json::to_compact(commands::HostInfo{{}, "Vorlane", {true, true}, "0.4.20"}),
            R"({"capabilities":[],"name":"Vorlane","search_assist":{"morphology":true,)"
            R"("typo_suggestions":true},"version":"0.4.20"})")
      << "the serialised data runs from capabilities to version";
}

TEST_F(CommandBodiesTest, MovingToTheCurrentFolderAnswersFalse) {
  open_engine();
  const std::string here =
      json::to_compact(vorlane_module_contracts::wire::NativePathV1::from_path(app_data_).value());
  // The current folder is the profile's parent, app_data_, not the profile folder. Moving there is
  // a success that answers false and changes nothing.
  EXPECT_EQ(outcome(call("move_working_folder", request(here))), "false");
  // The target has to exist, since move_to resolves it and requires a folder. It lies beside
  // `data` and not below it, so the rule against folders inside the application data lets it
  // through.
  stdfs::create_directories(folder_.path() / "chosen");
  const std::string chosen = json::to_compact(
      vorlane_module_contracts::wire::NativePathV1::from_path(folder_.path() / "chosen").value());
  EXPECT_EQ(outcome(call("move_working_folder", request(chosen))), "true");
  // The record stays beside the default profile in the old place, where the next load looks for
  // it, and not in the chosen folder.
  EXPECT_TRUE(stdfs::exists(app_data_ / "profile.location.json"));
}

// ---- open_external over a real article reader ----

TEST(OpenExternalTest, OnlyAnExternalResolutionStartsTheOpener) {
  namespace article_testing = vorlane_host::library::testing;
  using vorlane_model::entry::EntryLink;
  using vorlane_model::entry::LinkKind;
  vorlane_testing::TestFolder folder;
  auto engine = std::make_shared<article_testing::FakeEngine>(folder.path() / "packages");
  article_testing::TestArticle article;
  article.html = "<p>кот</p>";
  // Two links of one article: the first leads outside, the second to another entry, so that a link
  // can be found and still not be fit for opening.
  article.links = {
      EntryLink{"web", LinkKind::external, "https://example.org/cat", std::nullopt, "w"},
      EntryLink{"self", LinkKind::entry, "кот", std::nullopt, "s"}};
  auto ids =
      article_testing::build_package(*engine, folder.path() / "scratch", "d", "v1", {article}, {});
  // Fatal, because ids[0] is used for each row below.
  ASSERT_EQ(ids.size(), 1u);
  const vorlane_host::library::LibraryService articles(engine);
  struct Row {
    const char* link;
    std::string code;  // empty: opened
    std::string message;
  };
  // The rows cover a link that opens, one that exists but is not external, and an id that the
  // article does not have. The last two give different codes, so "wrong kind" and "not found" stay
  // distinct.
  const Row rows[] = {
      {"web", "", ""},
      {"self", "unsafe_external_url", "Нужна проверенная внешняя ссылка"},
      {"nothing", "link_not_found", "Ссылка не относится к этой статье"},
  };
  for (const Row& row : rows) {
    // A fresh spawner for each row keeps the call of the opened link from being counted against
    // the refused ones.
    RecordingSpawner spawner;
    auto opened = commands::open_external(articles, {{"d", "v1", ids[0]}, row.link}, spawner);
    if (row.code.empty()) {
      ASSERT_TRUE(opened) << opened.error();
      ASSERT_EQ(spawner.calls.size(), 1u);
      // The address comes from the article's own link record; the request carries nothing but ids.
      EXPECT_EQ(spawner.calls[0].second, "https://example.org/cat");
      continue;
    }
    ASSERT_FALSE(opened) << row.link;
    EXPECT_EQ(opened.error().code, row.code) << row.link;
    EXPECT_EQ(opened.error().message, row.message) << row.link;
    // An error alone is not enough: the refusal has to come before the opener is started.
    EXPECT_TRUE(spawner.calls.empty()) << row.link;
  }
}

}  // namespace
}  // namespace vorlane_desktop
