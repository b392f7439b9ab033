// Module panels in the real program under Xvfb through WebKitWebDriver. The
// program is copied into a temporary prefix whose starter folder holds test
// modules under the starter ids and file names, signed through vorlane-sign
// with this build's release key: a test reader panel, a hostile panel in the
// converter's place, and the scripted test worker as the DSL and MDX
// importers, each with a canary it passes. A fresh module root then installs
// them with their probes (the panels mounted hidden), the shell opens the
// reader, and the hostile panel tries to reach the window's commands.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vorlane_desktop/modules/module_services.hpp"
#include "vorlane_desktop_testing/process_descriptors.hpp"
#include "vorlane_desktop_testing/webdriver.hpp"
#include "vorlane_desktop_testing/xvfb_display.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = vorlane_model::json;
namespace testing = vorlane_desktop::testing;
using namespace std::chrono_literals;

constexpr const char* kReaderId = "ru.brindlow.reader";
constexpr const char* kConverterId = "ru.brindlow.converter";
constexpr const char* kDslId = "ru.brindlow.import.dsl";
constexpr const char* kMdxId = "ru.brindlow.import.mdx";
// The gate's answer to a message without the window's token.
constexpr const char* kRefusedRemoval =
    R"({"ok":false,"error":"Command remove_module not allowed by ACL"})";

std::pair<int, std::string> run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Where each run of the test worker lists its descriptors, in the folder of
// the packages.
constexpr const char* kDescriptorReport = "worker-descriptors.txt";

// One starter package as its maker lays it out before signing.
struct Starter {
  std::string file;  // in the starter folder
  std::string module_id;
  std::string capability;
  std::string panel;  // a UI module's script in panels/; empty for a worker
};

const Starter kStarters[] = {
    {"reader.vlmod", kReaderId, "panel.reader", "reader.js"},
    {"dsl.vlmod", kDslId, "import.dsl", ""},
    {"mdx.vlmod", kMdxId, "import.mdx", ""},
    {"converter.vlmod", kConverterId, "panel.converter", "hostile.js"},
};

json::Value manifest(const Starter& starter) {
  const bool ui = !starter.panel.empty();
  json::Value needs =
      ui ? json::Value{{"host_api", "^1.0"}, {"ui_sdk", "^1"}}
         : json::Value{{"host_api", "^1.0"}, {"worker_protocol", 1}, {"import_contract", 1}};
  json::Value out = {
      {"manifest_version", 1},
      {"module_id", starter.module_id},
      {"version", "1.0.0"},
      {"kind", ui ? "ui" : "worker"},
      {"target",
       ui ? std::string("any") : std::string(vorlane_module_contracts::compatibility::kCoreTarget)},
      {"requires", needs},
      {"provides", json::Value::array({starter.capability})},
      {"permissions", ui ? json::Value::array({"library.read"}) : json::Value::array()},
      {"entrypoint", ui ? "payload/panel.js" : "payload/bin/worker"},
      {"files", json::Value::array()},
      {"provenance",
       {{"git_sha", "test"},
        {"lockfiles", json::Value::object()},
        {"toolchains", json::Value::object()},
        {"sdk", "1.0.0"}}}};
  return out;
}

// The scripted test worker's import of its canary sample: one article, one
// resource, the counts the canary description expects.
void worker_payload(const fs::path& payload, const fs::path& descriptor_report) {
  fs::create_directories(payload / "bin");
  fs::copy_file(VORLANE_TEST_WORKER, payload / "bin" / "worker");
  fs::permissions(payload / "bin" / "worker", fs::perms(0755));
  const std::string line =
      R"({"type":"entry","body":{"source_id":"1","parent_source_id":null,"source_name":"s.dsl",)"
      R"("source_line":1,"raw_headwords":["кот"],"headwords":[{"text":"кот","search_form":"кот",)"
      R"("kind":"primary"}],"display_headword":"кот","html":"<p>x</p>","zones":[{"kind":)"
      R"("definition","text":"домашний зверь","source_tag":null}],"links":[],"resource_keys":[],)"
      R"("source_fingerprint":"f"}})";
  const json::Value scenario = {
      {"name", "scripted_import"},
      {"lines", json::Value::array({line})},
      {"resource_files", json::Value::array({json::Value::array({"\\cat.png", "meow"})})},
      {"summary", {{"entries", 1}, {"resources", 1}, {"warnings", 0}}},
      {"descriptors_file", descriptor_report.string()}};
  write_file(payload / "scenario.json", scenario.dump());
  const json::Value canary = {
      {"source", "payload/probe/sample.dsl"},
      {"attachments", json::Value::array()},
      {"entries", 1},
      {"headwords", json::Value::array({"кот"})},
      {"texts", json::Value::array({"зверь"})},
      {"resources", {{"\\cat.png", vorlane_model::crypto::sha256_hex("meow")}}}};
  write_file(payload / "probe.json", canary.dump());
  write_file(payload / "probe" / "sample.dsl", "#NAME \"canary\"\n");
}

// Lays out and signs one starter into `starter_folder`; empty on success,
// else what the signing tool said.
std::string sign_starter(const Starter& starter, const fs::path& work,
                         const fs::path& starter_folder) {
  const fs::path folder = work / starter.module_id;
  write_file(folder / "module.json", manifest(starter).dump());
  if (starter.panel.empty()) {
    worker_payload(folder / "payload", work / kDescriptorReport);
  } else {
    fs::create_directories(folder / "payload");
    fs::copy_file(fs::path(VORLANE_PANEL_FIXTURES) / starter.panel,
                  folder / "payload" / "panel.js");
  }
  auto [status, output] =
      run(quoted(VORLANE_SIGN_TOOL) + " pack --key " + quoted(VORLANE_RELEASE_KEY) +
          " --key-id release1 --manifest " + quoted(folder / "module.json") + " --payload " +
          quoted(folder / "payload") + " " + quoted(starter_folder / starter.file));
  return status == 0 ? std::string() : starter.file + ": " + output;
}

// A copy of the program in `<prefix>/bin`, its resources in
// `<prefix>/share/vorlane` with the signed starters.
std::string make_prefix(const fs::path& prefix, const fs::path& work) {
  fs::create_directories(prefix / "bin");
  fs::copy_file(VORLANE_PROGRAM, prefix / "bin" / "vorlane");
  const fs::path starters = prefix / "share" / "vorlane" / "starter";
  fs::create_directories(starters);
  for (const Starter& starter : kStarters) {
    if (std::string failed = sign_starter(starter, work, starters); !failed.empty()) return failed;
  }
  return {};
}

bool noted(const json::Value& notes, const json::Value& mount) {
  return notes.is_array() && std::find(notes.begin(), notes.end(), mount) != notes.end();
}

class ModuleHostE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "WebKitWebDriver"})
      if (!testing::program_available(program)) GTEST_SKIP() << program << " is not installed";
    const std::string failed = make_prefix(home_ / "prefix", home_ / "packages");
    ASSERT_TRUE(failed.empty()) << failed;
    auto display = testing::XvfbDisplay::start();
    ASSERT_TRUE(display) << display.error();
    display_.emplace(std::move(*display));
    auto driver = testing::WebDriverProcess::start(
        display_->name(), {"XDG_DATA_HOME=" + (home_ / "data").string(),
                           "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                           "XDG_CACHE_HOME=" + (home_ / "cache").string()});
    ASSERT_TRUE(driver) << driver.error();
    driver_.emplace(std::move(*driver));
    auto session = testing::WebDriverSession::open(*driver_, home_ / "prefix" / "bin" / "vorlane");
    ASSERT_TRUE(session) << session.error();
    session_.emplace(std::move(*session));
  }

  bool wait_for(const std::string& expression, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto value = session_->execute("return Boolean(" + expression + ");");
      if (value && *value == true) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  json::Value page(const std::string& script) {
    auto value = session_->execute(script);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : json::Value();
  }

  json::Value report(const std::string& selector) {
    const json::Value text =
        page("return document.querySelector('" + selector + "')?.dataset.report ?? null;");
    if (!text.is_string()) return {};
    auto parsed = json::parse_value(text.get<std::string>());
    return parsed ? *parsed : json::Value();
  }

  void screenshot(const std::string& name) {
    std::this_thread::sleep_for(500ms);
    auto saved = session_->screenshot(testing::artifact_path(name));
    EXPECT_TRUE(saved) << saved.error();
  }

  // The active set the program left, read once it has ended and let go of
  // the module root.
  std::vector<std::string> active_modules_after_exit() {
    auto closed = session_->close();
    EXPECT_TRUE(closed) << closed.error();
    session_.reset();
    const fs::path app_data = home_ / "data" / "vorlane";
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto services = vorlane_desktop::modules::initialize(app_data, app_data / "profile");
      if (services && services->manager) {
        auto snapshot = services->manager->snapshot();
        EXPECT_TRUE(snapshot) << snapshot.error();
        std::vector<std::string> ids;
        if (snapshot)
          for (const auto& [id, ref] : snapshot->active) ids.push_back(id.str());
        return ids;
      }
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the module root stayed in use after the program ended";
    return {};
  }

  // The program the driver started, by its executable.
  pid_t program_pid() const {
    std::error_code error;
    const fs::path binary = fs::canonical(home_ / "prefix" / "bin" / "vorlane");
    for (const auto& [pid, name] : testing::descendants(driver_->pid())) {
      if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == binary) return pid;
    }
    return -1;
  }

  vorlane_testing::TestFolder home_;
  std::optional<testing::XvfbDisplay> display_;
  std::optional<testing::WebDriverProcess> driver_;
  std::optional<testing::WebDriverSession> session_;
};

TEST_F(ModuleHostE2E, StartersInstallWithHiddenProbesAndAHostilePanelReachesNoCommand) {
  // The starters go in when the shell first asks for its reader; each UI
  // probe waits up to 10 s for its hidden panel.
  ASSERT_TRUE(wait_for("document.querySelector('.test-reader[data-report]')", 90s))
      << page(
             "return JSON.stringify({ panels: window.__testPanels ?? null,"
             " text: document.body.innerText.slice(0, 2000) });")
             .dump();
  screenshot("module-host-reader.png");
  const json::Value notes = page("return window.__testPanels;");
  for (const char* id : {kReaderId, kConverterId}) {
    EXPECT_TRUE(noted(notes, {{"module", id}, {"readOnly", true}, {"hidden", true}}))
        << id << " was not probed hidden: " << notes.dump();
  }
  EXPECT_TRUE(noted(notes, {{"module", kReaderId}, {"readOnly", false}, {"hidden", false}}))
      << notes.dump();

  const json::Value reader = report(".test-reader");
  EXPECT_EQ(reader["readOnly"], false) << reader.dump();
  EXPECT_EQ(reader["info"]["ok"], true) << reader.dump();
  EXPECT_EQ(reader["outside"]["code"], "module_permission_denied") << reader.dump();
  EXPECT_EQ(reader["outsideHost"], json::Value({{"ok", false},
                                                {"code", "module_permission_denied"},
                                                {"message", "Эта операция недоступна модулю"}}))
      << reader.dump();

  ASSERT_TRUE(wait_for("document.querySelector('.core-rail [data-icon=converter]')", 20s));
  ASSERT_EQ(page("document.querySelector('.core-rail [data-icon=converter]').click();"
                 "return true;"),
            true);
  ASSERT_TRUE(wait_for("document.querySelector('.test-hostile[data-report]')", 30s))
      << page("return document.body.innerText.slice(0, 2000);").dump();
  screenshot("module-host-hostile.png");
  const json::Value hostile = report(".test-hostile");
  EXPECT_EQ(hostile["ipc"], "undefined") << hostile.dump();
  EXPECT_EQ(hostile["ipcOwn"], false) << hostile.dump();
  EXPECT_EQ(hostile["info"], true) << hostile.dump();
  EXPECT_GT(hostile["caught"].get<int>(), 0) << "the replaced built-ins saw nothing";
  EXPECT_EQ(hostile["tokens"], 0) << hostile.dump();
  ASSERT_TRUE(hostile["replies"].is_array()) << hostile.dump();
  for (const auto& reply : hostile["replies"]) EXPECT_EQ(reply, json::Value(kRefusedRemoval));
  EXPECT_FALSE(hostile.contains("direct")) << hostile.dump();
  // The reader is still there, in the page and in the module root.
  EXPECT_EQ(page("return document.querySelector('.test-reader') !== null;"), true);

  std::vector<std::string> active = active_modules_after_exit();
  std::ranges::sort(active);
  EXPECT_EQ(active, (std::vector<std::string>{kConverterId, kDslId, kMdxId, kReaderId}));
}

// The program's own objects by device and inode: the sockets of its loopback
// servers and the files it holds in its profile and module root, besides
// what it inherited from this test. Counts the server sockets in `servers`.
std::map<testing::ObjectId, std::string> own_objects(pid_t program, const fs::path& app_data,
                                                     int& servers) {
  std::set<testing::ObjectId> inherited;
  for (const auto& held : testing::open_descriptors(::getpid()))
    inherited.insert({held.device, held.inode});
  const auto server_sockets = testing::server_socket_inodes(program);
  const std::string root = fs::canonical(app_data).string();
  std::map<testing::ObjectId, std::string> own;
  servers = 0;
  for (const auto& held : testing::open_descriptors(program)) {
    if (inherited.contains({held.device, held.inode})) continue;
    const bool server = held.target.starts_with("socket:[") && server_sockets.contains(held.inode);
    const bool file = held.target.starts_with(root + "/profile/") ||
                      held.target.starts_with(root + "/modules/") ||
                      held.target.starts_with(root + "/.vorlane-profile-");
    if (server) ++servers;
    if (server || file) own.emplace(testing::ObjectId{held.device, held.inode}, held.target);
  }
  return own;
}

// WebKit starts its processes from the program while the loopback servers
// listen, and the worker modules run beside them: none of these children may
// hold a socket or a file of the program's.
TEST_F(ModuleHostE2E, NoChildHoldsASocketOrFileOfTheProgram) {
  // The reader is shown once the starters are installed, their worker probes
  // included.
  ASSERT_TRUE(wait_for("document.querySelector('.test-reader[data-report]')", 90s))
      << page("return document.body.innerText.slice(0, 2000);").dump();
  screenshot("module-host-descriptors.png");
  const pid_t program = program_pid();
  ASSERT_GT(program, 0) << "the program is not among the driver's children";
  int servers = 0;
  const auto own = own_objects(program, home_ / "data" / "vorlane", servers);
  EXPECT_GE(servers, 2) << "the article-resource and module-asset servers listen";

  std::set<std::string> names;
  for (const auto& [child, name] : testing::descendants(program)) {
    names.insert(name);
    for (const auto& held : testing::open_descriptors(child)) {
      const auto found = own.find({held.device, held.inode});
      if (found != own.end())
        ADD_FAILURE() << name << " (" << child << ") holds " << found->second << " as fd "
                      << held.fd;
    }
  }
  // "comm" keeps 15 bytes of a name.
  EXPECT_TRUE(names.contains("WebKitWebProces")) << ::testing::PrintToString(names);
  EXPECT_TRUE(names.contains("WebKitNetworkPr")) << ::testing::PrintToString(names);

  std::ifstream report(home_ / "packages" / kDescriptorReport);
  int lines = 0;
  std::uint64_t device = 0, inode = 0;
  std::string target;
  while (report >> device >> inode && std::getline(report, target)) {
    ++lines;
    const auto found = own.find({device, inode});
    if (found != own.end()) ADD_FAILURE() << "a worker held " << found->second;
  }
  EXPECT_GT(lines, 0) << "no worker module ran";
}

}  // namespace
