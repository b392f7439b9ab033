// The program under Xvfb, driven through WebKitWebDriver: the test program
// (the shell with a test page and a plain DSL importer) on a private
// app-data folder, and once the real `vorlane` with the real page. Also the
// process entry's statuses, run as a child like a user would.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "vorlane_desktop_testing/page_call.hpp"
#include "vorlane_desktop_testing/webdriver.hpp"
#include "vorlane_desktop_testing/xvfb_display.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

namespace json = vorlane_model::json;
namespace testing = vorlane_desktop::testing;
using namespace std::chrono_literals;

constexpr const char* kDsl =
    "#NAME \"Test words\"\n"
    "#INDEX_LANGUAGE \"English\"\n"
    "#CONTENTS_LANGUAGE \"English\"\n"
    "\n"
    "quillwort\n"
    "\t[m1]an aquatic plant with [i]quill-like[/i] leaves[/m]\n"
    "\n"
    "marram\n"
    "\t[m1]a grass of sandy coasts[/m]\n";

bool display_tools_missing(std::string& which) {
  for (const char* program : {"Xvfb", "WebKitWebDriver"}) {
    if (testing::program_available(program)) continue;
    which = program;
    return true;
  }
  return false;
}

// Runs `command` through the shell with its standard error joined to its
// output; answers the exit status and what it printed.
std::pair<int, std::string> run_program(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// One program per test on a display of its own, its app data in a fresh
// folder (XDG_DATA_HOME), the file dialog answered with `picked`.
class ProgramSession {
 public:
  void start(const std::filesystem::path& binary, const std::filesystem::path& data_home,
             const std::string& picked = "") {
    auto display = testing::XvfbDisplay::start();
    ASSERT_TRUE(display) << display.error();
    display_.emplace(std::move(*display));
    std::vector<std::string> environment = {"XDG_DATA_HOME=" + data_home.string()};
    if (!picked.empty()) environment.push_back("VORLANE_TEST_PICKED_FILES=" + picked);
    auto driver = testing::WebDriverProcess::start(display_->name(), environment);
    ASSERT_TRUE(driver) << driver.error();
    driver_.emplace(std::move(*driver));
    auto session = testing::WebDriverSession::open(*driver_, binary);
    ASSERT_TRUE(session) << session.error();
    session_.emplace(std::move(*session));
  }

  json::Value call(const std::string& body, const json::Value& arguments = json::Value::array()) {
    auto result = testing::call_in_page(*session_, body, arguments);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : json::Value();
  }

  // Polls `expression` until it is true; false after `limit`.
  bool wait_until(const std::string& expression, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto ready = session_->execute("return " + expression + ";");
      if (ready && *ready == true) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  testing::WebDriverSession& session() { return *session_; }

 private:
  std::optional<testing::XvfbDisplay> display_;
  std::optional<testing::WebDriverProcess> driver_;
  std::optional<testing::WebDriverSession> session_;
};

class TestProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (display_tools_missing(missing)) GTEST_SKIP() << missing << " is not installed";
  }
  void open(const std::string& picked = "") {
    ASSERT_NO_FATAL_FAILURE(program_.start(VORLANE_TEST_PROGRAM, data_home_.path(), picked));
    ASSERT_TRUE(program_.wait_until("window.__probe && window.__probe.listening === true", 20s))
        << "the test page did not start listening for job events";
  }

  vorlane_testing::TestFolder data_home_;
  ProgramSession program_;
};

TEST_F(TestProgram, ImportsADslFileFromThePageAndFindsItsHeadword) {
  const auto source = data_home_.path() / "words.dsl";
  std::ofstream(source) << kDsl;
  ASSERT_NO_FATAL_FAILURE(open(source.string()));

  json::Value selected = program_.call(
      "return await ipc.invoke('select_import_sources',"
      "  { request: { api_version: 1, data: { include_resource_folder: false } } });");
  ASSERT_EQ(selected["ok"], true) << selected.dump();
  EXPECT_EQ(selected["value"]["data"]["file_names"], json::Value::array({"words.dsl"}))
      << selected.dump();
  const json::Value selection_id = selected["value"]["data"]["selection_id"];

  json::Value started = program_.call(
      "return await ipc.invoke('start_import', { request: { api_version: 1,"
      "  source_selection_id: arguments[0], encoding: 'auto' } });",
      json::Value::array({selection_id}));
  ASSERT_EQ(started["ok"], true) << started.dump();
  const std::string job = started["value"]["data"].get<std::string>();

  // The job's events reach the page in sequence order, ending at "ready".
  ASSERT_TRUE(program_.wait_until(
      "window.__jobEvents.some((e) => e.job_id === '" + job + "' && e.stage === 'ready')", 60s))
      << program_.session().execute("return window.__jobEvents;")->dump();
  auto events =
      program_.session().execute("return window.__jobEvents.filter((e) => e.job_id === '" + job +
                                 "').map((e) => e.sequence);");
  ASSERT_TRUE(events);
  ASSERT_GE(events->size(), 2u) << events->dump();
  for (std::size_t i = 1; i < events->size(); ++i)
    EXPECT_LT((*events)[i - 1].get<std::uint64_t>(), (*events)[i].get<std::uint64_t>());

  json::Value found = program_.call(
      "return await ipc.invoke('search_entries', { request: { api_version: 1,"
      "  request_id: 'e2e-search-1', query: 'quillwort', mode: 'exact',"
      "  scope: { type: 'all' }, limit: 20 } });");
  ASSERT_EQ(found["ok"], true) << found.dump();
  const json::Value& hits = found["value"]["data"]["hits"];
  ASSERT_EQ(hits.size(), 1u) << found.dump();
  EXPECT_EQ(hits[0]["headword"], "quillwort");
  EXPECT_EQ(found["value"]["api_version"], 1);

  auto shot = program_.session().screenshot(testing::artifact_path("program-import.png"));
  ASSERT_TRUE(shot) << shot.error();
}

TEST_F(TestProgram, AnswersHostInfo) {
  ASSERT_NO_FATAL_FAILURE(open());
  json::Value info = program_.call(
      "return await ipc.invoke('host_info', { request: { api_version: 1, data: null } });");
  ASSERT_EQ(info["ok"], true) << info.dump();
  EXPECT_EQ(info["value"]["api_version"], 1) << info.dump();
  EXPECT_EQ(info["value"]["data"]["name"], "Vorlane") << info.dump();
  EXPECT_EQ(info["value"]["data"]["version"], "0.4.20") << info.dump();
  auto title = program_.session().title();
  ASSERT_TRUE(title) << title.error();
  EXPECT_EQ(*title, "Vorlane test page");
  auto rect = program_.session().window_rect();
  ASSERT_TRUE(rect) << rect.error();
  EXPECT_EQ(rect->width, 1280);
  EXPECT_EQ(rect->height, 840);
}

// Resolves with the first message a frame made from arguments[0] posts,
// or "silent" after arguments[1] milliseconds.
constexpr const char* kFrameReport =
    "return await new Promise((resolve) => {"
    "  window.addEventListener('message', (e) => resolve(e.data), { once: true });"
    "  setTimeout(() => resolve('silent'), arguments[1]);"
    "  const frame = document.createElement('iframe');"
    "  frame.src = arguments[0];"
    "  document.body.appendChild(frame);"
    "});";

TEST_F(TestProgram, RefusesCommandsFromAnyPageButItsOwnTopFrame) {
  httplib::Server foreign;
  std::atomic<int> hits{0};
  foreign.Get("/page.html", [&](const httplib::Request&, httplib::Response& out) {
    ++hits;
    out.set_content("<!doctype html><script>parent.postMessage('foreign', '*');</script>",
                    "text/html");
  });
  const int port = foreign.bind_to_any_port("127.0.0.1");
  std::jthread serving([&] { foreign.listen_after_bind(); });
  const std::string foreign_url = "http://127.0.0.1:" + std::to_string(port) + "/page.html";
  ASSERT_NO_FATAL_FAILURE(open());

  // A frame of the page's own origin has no bridge, and the channel refuses it.
  // It answers as soon as it loaded; the wait only bounds a broken page.
  json::Value own = program_.call(kFrameReport, json::Value::array({"/frame.html", 15000}));
  ASSERT_EQ(own["ok"], true) << own.dump();
  EXPECT_EQ(own["value"]["bridge"], "undefined") << own.dump();
  EXPECT_EQ(own["value"]["reply"],
            json::Value({{"ok", false}, {"error", "Command host_info not allowed by ACL"}}))
      << own.dump();
  // A loopback page neither loads in a frame nor replaces the page.
  EXPECT_EQ(program_.call(kFrameReport, json::Value::array({foreign_url, 1500})),
            json::Value({{"ok", true}, {"value", "silent"}}));
  auto moved = program_.session().execute("window.location.href = arguments[0]; return true;",
                                          json::Value::array({foreign_url}));
  ASSERT_TRUE(moved) << moved.error();
  std::this_thread::sleep_for(700ms);
  auto url = program_.session().url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, "vorlane://app/index.html");
  EXPECT_EQ(hits.load(), 0);
  foreign.stop();

  auto shot = program_.session().screenshot(testing::artifact_path("program-test-page.png"));
  ASSERT_TRUE(shot) << shot.error();
}

// A start-up failure without a dialog: another process holds the profile.
TEST_F(TestProgram, AProfileInUseEndsTheStartWithItsErrorAndStatusOne) {
  const auto profile = data_home_.path() / "vorlane" / "profile";
  auto capabilities = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "0.4.20", "x86_64-unknown-linux-gnu");
  ASSERT_TRUE(capabilities);
  auto held = vorlane_host::profile_upgrade::prepare_profile_upgrade(profile, *capabilities, {});
  ASSERT_TRUE(held) << held.error().text();
  auto display = testing::XvfbDisplay::start();
  ASSERT_TRUE(display) << display.error();
  auto [status, output] =
      run_program("DISPLAY=" + display->name() + " XDG_DATA_HOME=" + quoted(data_home_.path()) +
                  " " + quoted(VORLANE_TEST_PROGRAM));
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("Не удалось открыть Vorlane: profile_in_use: "), std::string::npos)
      << output;
}

TEST(ProcessEntry, StatusesAndTextsWithoutAWindow) {
  vorlane_testing::TestFolder folder;
  struct Case {
    std::string arguments;
    int status;
    std::string output_start;  // the whole output when it ends in a line feed
  };
  const Case cases[] = {
      {"--restore-profile", 101, "Укажите текущий profile\n"},
      {"--restore-profile " + quoted(folder / "profile"), 101, "Укажите совместимый backup\n"},
      {"--restore-profile " + quoted(folder / "profile") + " " + quoted(folder / "missing"), 1, ""},
      // Without a display the application object cannot be built.
      {"--restore-profile=x", 101, "Не удалось запустить Vorlane: "},
  };
  for (const auto& c : cases) {
    auto [status, output] =
        run_program("env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=" + quoted(folder.path()) +
                    " " + quoted(VORLANE_TEST_PROGRAM) + " " + c.arguments);
    EXPECT_EQ(status, c.status) << c.arguments << "\n" << output;
    EXPECT_EQ(output.rfind(c.output_start, 0), 0u) << c.arguments << "\n" << output;
    if (c.status != 1) continue;
    // "code: message" and a line feed.
    EXPECT_NE(output.find(": "), std::string::npos) << output;
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
  }
}

TEST(RealProgram, OpensItsWindowOnTheRealPage) {
  std::string missing;
  if (display_tools_missing(missing)) GTEST_SKIP() << missing << " is not installed";
  vorlane_testing::TestFolder data_home;
  ProgramSession program;
  ASSERT_NO_FATAL_FAILURE(program.start(VORLANE_PROGRAM, data_home.path()));
  // The root element, with what the page's script mounted in it: the
  // compiled-in bundle loaded and ran under the page's policy.
  ASSERT_TRUE(
      program.wait_until("document.getElementById('app') !== null && "
                         "document.getElementById('app').childElementCount > 0",
                         20s));
  auto url = program.session().url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, "vorlane://app/index.html");
  // The module root beside the profile, opened and locked by the program.
  for (const char* name : {"manager.lock", "registry.sqlite", "downloads", "staging", "versions"})
    EXPECT_TRUE(std::filesystem::exists(data_home.path() / "vorlane/modules" / name)) << name;
  // Let the page draw before the picture is taken.
  std::this_thread::sleep_for(1s);
  auto shot = program.session().screenshot(testing::artifact_path("vorlane-window.png"));
  ASSERT_TRUE(shot) << shot.error();
}

// A module root made by a build with other trust keys (here: the test
// keys) cannot be opened: the program names the folder, says what to do and
// ends with status 1.
TEST(RealProgram, RefusesAModuleRootOfOtherTrustKeys) {
  std::string missing;
  if (display_tools_missing(missing)) GTEST_SKIP() << missing << " is not installed";
  vorlane_testing::TestFolder data_home;
  const auto root = data_home.path() / "vorlane" / "modules";
  {
    namespace keys = vorlane_modules_testing;
    auto trust = vorlane_modules::trust::TrustStore::production(keys::root_key().public_key());
    ASSERT_TRUE(trust);
    const auto signed_document =
        keys::sign_document({1, {{"release", keys::release_entry(keys::release_key())}}, {}, {}});
    ASSERT_TRUE(trust->apply_document(signed_document.bytes, signed_document.signature));
    auto capabilities = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
        "0.4.20", "x86_64-unknown-linux-gnu");
    ASSERT_TRUE(capabilities);
    auto made = vorlane_modules::installer::ModuleManager::open(root, std::move(*trust),
                                                                std::move(*capabilities));
    ASSERT_TRUE(made) << made.error().text();
  }
  auto display = testing::XvfbDisplay::start();
  ASSERT_TRUE(display) << display.error();
  auto [status, output] =
      run_program("DISPLAY=" + display->name() + " XDG_DATA_HOME=" + quoted(data_home.path()) +
                  " " + quoted(VORLANE_PROGRAM));
  EXPECT_EQ(status, 1) << output;
  const std::string expected =
      "Не удалось открыть Vorlane: trust_signature_invalid: Папка модулей " +
      std::filesystem::canonical(root).string() + " ";
  EXPECT_NE(output.find(expected), std::string::npos) << output;
  EXPECT_NE(output.find("перенесите эту папку"), std::string::npos) << output;
}

}  // namespace
