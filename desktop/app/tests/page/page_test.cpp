// The page in the real program under Xvfb, driven through WebKitWebDriver.
// The programs here start without starter modules, so the shell starts on
// the module settings, whose manager lists what the module services hold
// (nothing); the long module lists are drawn from a stand-in channel in a
// frame of their own.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "page_session.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::page_tests {
namespace {

namespace json = vorlane_model::json;
namespace testing = vorlane_desktop::testing;
using namespace std::chrono_literals;

constexpr const char* kNoModuleServices =
    "В этой сборке не настроен публичный корень доверия модулей";
constexpr const char* kNoCoreUpdates = "В этой сборке обновления Core не настроены.";

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string missing = PageRig::missing_tool(); !missing.empty()) GTEST_SKIP() << missing;
    auto rig = PageRig::start(home_.path());
    ASSERT_TRUE(rig) << rig.error();
    rig_.emplace(std::move(*rig));
  }

  void TearDown() override {
    page_.reset();
    rig_.reset();
  }

  // Starts the program (again) on the test's data folder.
  void open_page() {
    page_.reset();
    auto page = PageSession::open(*rig_);
    ASSERT_TRUE(page) << page.error();
    page_.emplace(std::move(*page));
    ASSERT_TRUE(page_->wait_for_shell()) << "the shell did not finish its start";
  }

  json::Value run(const std::string& body, const json::Value& args = json::Value::array()) {
    auto value = page_->run(body, args);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : json::Value();
  }

  // Keeps a picture of the window once the fonts are in and a frame drawn.
  void screenshot(const std::string& name) {
    auto saved = page_->keep_screenshot(name);
    EXPECT_TRUE(saved) << saved.error();
  }

  // First, so that it goes last, once the programs using it have ended.
  vorlane_testing::TestFolder home_;
  std::optional<PageRig> rig_;
  std::optional<PageSession> page_;
};

// Whether the module manager has its service: the install button is there
// to press and the manager shows no error (waiting for it to come).
bool modules_served(PageSession& page) {
  return page.wait_for(
      "document.querySelector('[data-action=install-module]:not([disabled])') &&"
      " !document.querySelector('.core-manager .core-error')");
}

// Whether the settings section shows `text` (waiting for it to come).
bool settings_show(PageSession& page, const std::string& text) {
  return page.wait_for("document.querySelector('.core-settings')?.textContent.includes(" +
                       json::Value(text).dump() + ")");
}

// Where the parts of the shell lie, in page units.
json::Value layout(PageSession& page) {
  auto value = page.run(
      "const box = (selector) => {"
      "  const r = document.querySelector(selector).getBoundingClientRect();"
      "  return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)];"
      "};"
      "return { width: innerWidth, height: innerHeight, toolbar: box('.core-toolbar'),"
      "  rail: box('.core-rail'), workspace: box('.core-workspace'),"
      "  settings: box('[data-action=open-settings]'), donate: box('[data-icon=banknotes]') };");
  return value ? *value : json::Value();
}

void expect_shell_fills(const json::Value& parts, int width, int height) {
  ASSERT_TRUE(parts.is_object()) << parts.dump();
  EXPECT_EQ(parts["width"], width);
  EXPECT_EQ(parts["height"], height);
  EXPECT_EQ(parts["toolbar"], json::Value({0, 0, width, 60}));
  EXPECT_EQ(parts["rail"], json::Value({0, 60, 60, height}));
  EXPECT_EQ(parts["workspace"], json::Value({60, 60, width - 10, height - 10}));
  // The settings button sits at the bottom of the rail, the donation at
  // the end of the toolbar: both stay on screen at every size.
  EXPECT_EQ(parts["settings"], json::Value({10, height - 50, 50, height - 10}));
  EXPECT_EQ(parts["donate"][2], width - 13);
}

TEST_F(PageTest, ShellFillsTheWindowAtItsSizeAndAtItsMinimum) {
  open_page();
  auto rect = page_->driver().window_rect();
  ASSERT_TRUE(rect) << rect.error();
  EXPECT_EQ(rect->width, 1280);
  EXPECT_EQ(rect->height, 840);
  expect_shell_fills(layout(*page_), 1280, 840);
  EXPECT_TRUE(modules_served(*page_));
  screenshot("page-shell-1280x840-light.png");

  auto smaller = page_->driver().set_window_size(640, 480);
  ASSERT_TRUE(smaller) << smaller.error();
  EXPECT_EQ(smaller->width, 800);
  EXPECT_EQ(smaller->height, 600);
  ASSERT_TRUE(page_->wait_for("innerWidth === 800 && innerHeight === 600"));
  expect_shell_fills(layout(*page_), 800, 600);
  screenshot("page-shell-800x600-light.png");
}

TEST_F(PageTest, RailAndTabsSwitchTheWorkspace) {
  open_page();
  // No reader: the pages other than home stay disabled.
  EXPECT_EQ(run("return ['home', 'dictionaries', 'groups'].map((id) =>"
                "  document.querySelector(`.core-rail [data-icon=${id}]`).disabled);"),
            json::Value({false, true, true}));
  struct Step {
    const char* click;
    const char* shown;
  };
  const Step steps[] = {
      {"[data-action=open-settings]", ".core-library-maintenance"},
      {"[data-action=main-settings]", "form.core-general"},
      {"[data-action=core-settings]", "[data-action=core-settings][aria-pressed=true]"},
      {"[data-action=misc-settings]", ".core-library-maintenance"},
      // Asking for home without a reader lands on the module settings.
      {".core-rail [data-icon=home]", ".core-settings"},
  };
  const char* panels[] = {".core-library-maintenance", "form.core-general"};
  for (const Step& step : steps) {
    ASSERT_TRUE(page_->click(step.click)) << step.click;
    EXPECT_TRUE(page_->wait_for(std::string("document.querySelector('") + step.shown + "')"))
        << step.click;
    for (const char* panel : panels) {
      if (std::string(panel) == step.shown) continue;
      EXPECT_TRUE(page_->wait_for(std::string("!document.querySelector('") + panel + "')"))
          << step.click;
    }
  }
}

// The bundled licence text is a top-level document of the page's origin,
// but not the shell's: it gets no bridge, and the shell again has its own.
TEST_F(PageTest, OnlyTheShellsDocumentGetsTheBridge) {
  open_page();
  auto left = page_->run(
      "const page = location.href;"
      "location.href = new URL('licenses/Fira-Sans-OFL-1.1.txt', page).href;"
      "return page;");
  ASSERT_TRUE(left) << left.error();
  ASSERT_TRUE(
      page_->wait_for("location.pathname.endsWith('.txt') && document.readyState === "
                      "'complete'"));
  auto globals = page_->run(
      "return [typeof window.__VORLANE_IPC__, typeof window.__VORLANE_IPC_RECEIVE__,"
      " document.body.innerText.includes('SIL OPEN FONT LICENSE')];");
  ASSERT_TRUE(globals) << globals.error();
  EXPECT_EQ(*globals, json::Value::array({"undefined", "undefined", true}));
  screenshot("page-licence-text.png");
  auto back = page_->driver().execute("location.href = arguments[0];",
                                      json::Value::array({left.value_or("")}));
  ASSERT_TRUE(back) << back.error();
  ASSERT_TRUE(page_->wait_for("!location.pathname.endsWith('.txt')"));
  EXPECT_TRUE(page_->wait_for_shell());
  EXPECT_TRUE(modules_served(*page_));
}

TEST_F(PageTest, ModulesAreServedAndTheCoreUpdatePanelShowsTheAbsentUpdater) {
  open_page();
  EXPECT_TRUE(modules_served(*page_));
  EXPECT_EQ(page_->text(".core-settings").find(kNoModuleServices), std::string::npos);
  ASSERT_TRUE(page_->click("[data-action=core-settings]"));
  EXPECT_TRUE(settings_show(*page_, kNoCoreUpdates));
  // The shell's own error line stays empty: an absent service is no failure.
  EXPECT_EQ(page_->text(".core-workspace > .core-error"), "");
  screenshot("page-core-light.png");
}

// Chooses an entry of one of the general form's selects by its place.
void choose(PageSession& page, const std::string& select, int option) {
  ASSERT_TRUE(page.click("#" + select));
  ASSERT_TRUE(page.wait_for("document.querySelector('.vl-select-overlay li')"));
  // The kit takes an option on the press of the button, as a pointer does.
  auto pressed = page.run(
      "const item = document.querySelector(`.vl-select-overlay li:nth-child(${args[0]})`);"
      "for (const type of ['mousedown', 'mouseup', 'click'])"
      "  item.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0 }));",
      json::Value::array({option}));
  ASSERT_TRUE(pressed) << pressed.error();
  ASSERT_TRUE(page.wait_for("!document.querySelector('.vl-select-overlay')"));
}

TEST_F(PageTest, AppliedSettingsOutliveARestart) {
  open_page();
  ASSERT_TRUE(page_->click("[data-action=main-settings]"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('form.core-general')"));
  choose(*page_, "settings-language", 2);
  choose(*page_, "settings-theme", 3);
  ASSERT_TRUE(page_->click("[data-action=apply-settings]"));
  ASSERT_TRUE(page_->wait_for("document.documentElement.dataset.theme === 'dark'"));
  EXPECT_EQ(page_->text("[data-action=main-settings]"), "General");

  open_page();
  EXPECT_EQ(run("return [document.documentElement.lang, document.documentElement.dataset.theme,"
                "  document.querySelector('.core-shell').dataset.theme,"
                "  document.querySelector('.core-rail [data-icon=home]').title,"
                "  localStorage.getItem('vorlane.theme')];"),
            json::Value({"en", "dark", "dark", "Home", "dark"}));
}

// A loopback server, as the article-resource server is to the page.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_.Get(R"(/(fetched|shown)\.svg)", [this](const httplib::Request& request,
                                                   httplib::Response& out) {
      ++(request.matches[1] == "fetched" ? fetched : shown);
      out.set_content(R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"/>)",
                      "image/svg+xml");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this]() { server_.listen_after_bind(); });
  }
  ~LoopbackServer() { server_.stop(); }
  [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::atomic<int> fetched{0};
  std::atomic<int> shown{0};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::jthread thread_;
};

// Runs a script element made by `make` and answers whether it ran and the
// policy text of a refusal.
constexpr const char* kScriptProbe =
    "const [kind] = args;"
    "const nonce = document.querySelector('meta[name=vorlane-script-nonce]').content;"
    "window.probeRan = false;"
    "let policy = null;"
    "const refused = (e) => { policy = e.originalPolicy; };"
    "document.addEventListener('securitypolicyviolation', refused);"
    "const script = document.createElement('script');"
    "const loaded = new Promise((resolve) => { script.onload = script.onerror = resolve; });"
    "if (kind === 'blob') script.src = URL.createObjectURL(new Blob(['window.probeRan = true;'],"
    "                                                             { type: 'text/javascript' }));"
    "else script.textContent = 'window.probeRan = true;';"
    "if (kind === 'nonced') script.nonce = nonce;"
    "if (kind === 'wrong nonce') script.nonce = 'x' + nonce;"
    "document.head.appendChild(script);"
    "if (kind === 'blob') await loaded;"
    "await new Promise((resolve) => setTimeout(resolve, 100));"
    "document.removeEventListener('securitypolicyviolation', refused);"
    "return { ran: window.probeRan, policy, nonce };";

TEST_F(PageTest, PolicyAsServedAdmitsOnlyOwnNoncedAndBlobScriptsAndNoFetch) {
  open_page();
  struct Case {
    const char* kind;
    bool runs;
  };
  const Case cases[] = {
      {"blob", true}, {"inline", false}, {"wrong nonce", false}, {"nonced", true}};
  std::string policy;
  std::string nonce;
  for (const Case& c : cases) {
    json::Value result = run(kScriptProbe, json::Value::array({c.kind}));
    EXPECT_EQ(result["ran"], c.runs) << c.kind;
    nonce = result["nonce"].get<std::string>();
    if (result["policy"].is_string()) policy = result["policy"].get<std::string>();
  }
  EXPECT_NE(nonce, "__VORLANE_SCRIPT_NONCE__");
  EXPECT_TRUE(
      policy.starts_with("default-src 'self'; script-src 'self' blob: 'nonce-" + nonce + "'"))
      << policy;
  EXPECT_NE(policy.find("; connect-src ipc:"), std::string::npos) << policy;
  EXPECT_NE(policy.find("; img-src 'self' http://127.0.0.1:*;"), std::string::npos) << policy;
  EXPECT_TRUE(policy.ends_with("; base-uri 'none'; form-action 'none'")) << policy;

  // A second load of the page gets a nonce of its own.
  ASSERT_TRUE(page_->driver().execute("location.reload(); return true;"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(page_->wait_for_shell());
  json::Value again = run(kScriptProbe, json::Value::array({"inline"}));
  EXPECT_NE(again["nonce"], nonce);
  EXPECT_NE(again["nonce"], "__VORLANE_SCRIPT_NONCE__");

  LoopbackServer loopback;
  json::Value loads = run(
      "const [origin] = args;"
      "const fetched = await fetch(origin + '/fetched.svg').then(() => 'fetched', () => 'blocked');"
      "const image = new Image();"
      "image.src = origin + '/shown.svg';"
      "const shown = await image.decode().then(() => image.naturalWidth, () => 'not shown');"
      "return [fetched, shown];",
      json::Value::array({loopback.origin()}));
  EXPECT_EQ(loads, json::Value({"blocked", 3}));
  EXPECT_EQ(loopback.fetched.load(), 0);
  EXPECT_GE(loopback.shown.load(), 1);
}

TEST_F(PageTest, DarkThemeReachesWhatLiesOutsideTheShell) {
  open_page();
  screenshot("page-modules-light.png");
  ASSERT_TRUE(page_->driver().execute(
      "localStorage.setItem('vorlane.theme', 'dark'); location.reload(); return true;"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(page_->wait_for_shell());
  // A surface placed at the end of the body, as the kit places dialogs.
  EXPECT_EQ(run("const outside = document.createElement('div');"
                "outside.className = 'vl-dialog';"
                "document.body.appendChild(outside);"
                "const colours = [getComputedStyle(outside).backgroundColor,"
                "  getComputedStyle(document.querySelector('.core-workspace')).backgroundColor,"
                "  getComputedStyle(document.documentElement).colorScheme];"
                "outside.remove();"
                "return colours;"),
            json::Value({"rgb(41, 41, 41)", "rgb(24, 24, 24)", "dark"}));
  screenshot("page-modules-dark.png");
  ASSERT_TRUE(page_->click("[data-action=main-settings]"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('form.core-general')"));
  screenshot("page-general-dark.png");
  ASSERT_TRUE(page_->driver().execute(
      "localStorage.setItem('vorlane.theme', 'light'); location.reload(); return true;"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(page_->wait_for_shell());
  ASSERT_TRUE(page_->click("[data-action=main-settings]"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('form.core-general')"));
  screenshot("page-general-light.png");
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Scripts on the page drawn in the stand-in frame (module_stand_in.js).
constexpr const char* kFramed =
    "const doc = document.getElementById('module-stand-in').contentDocument;"
    "const view = doc.defaultView;"
    "const drawn = () => new Promise((resolve) =>"
    "  view.requestAnimationFrame(() => view.requestAnimationFrame(resolve)));";

// Scrolls the list `args[0]` to its end, as far as the rows go, and
// answers how the list and its last drawn row lie.
constexpr const char* kScrollToEnd =
    "const [selector, last] = args;"
    "let list = null;"
    "for (let step = 0; step < 400; step += 1) {"
    "  list = doc.querySelector(selector);"
    "  const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 1;"
    "  if (atEnd && list.querySelector(`[data-row-index='${last}']`)) break;"
    "  list.scrollTop = list.scrollHeight;"
    "  await drawn();"
    "}"
    "await drawn();"
    "const box = list.getBoundingClientRect();"
    "const rows = [...list.querySelectorAll('.vorlane-virtual-row')];"
    "const row = rows[rows.length - 1];"
    "const r = row.getBoundingClientRect();"
    "return { height: Math.round(box.height),"
    "  visible: getComputedStyle(list).getPropertyValue('--module-visible-rows').trim(),"
    "  rows: [...new Set(rows.map((e) => Math.round(e.getBoundingClientRect().height)))],"
    "  last: [row.dataset.rowIndex, row.getAttribute('aria-posinset'),"
    "    row.querySelector('button').title],"
    "  place: [Math.round(r.top - box.top), Math.round(r.bottom - box.top)],"
    "  drawn: rows.length };";

constexpr int kModules = 1000;

void expect_scrolled_to_last_module(const json::Value& list) {
  ASSERT_TRUE(list.is_object()) << list.dump();
  // Six rows of 40 px show; the last of the thousand lies whole at the bottom.
  EXPECT_EQ(list["height"], 240) << list.dump();
  EXPECT_EQ(list["visible"], "6");
  EXPECT_EQ(list["rows"], json::Value({40}));
  EXPECT_EQ(list["last"], json::Value({"999", "1000", "org.example.module-1000 · 1.0.999"}));
  EXPECT_EQ(list["place"], json::Value({200, 240}));
  EXPECT_LE(list["drawn"].get<std::int64_t>(), 6 + 2 * 10);
}

TEST_F(PageTest, ModuleListsScrollToTheLastOfAThousandModules) {
  open_page();
  const std::string stand_in = read_text(VORLANE_MODULE_STAND_IN);
  ASSERT_FALSE(stand_in.empty());
  ASSERT_EQ(run(stand_in, json::Value::array({kModules})), true);
  const std::string framed = kFramed;
  EXPECT_EQ(run(framed +
                "await doc.fonts.ready;"
                "const width = (selector) =>"
                "  Math.round(doc.querySelector(selector).getBoundingClientRect().width);"
                "const probe = (classes) => {"
                "  const element = doc.createElement('div');"
                "  element.className = classes;"
                "  doc.body.appendChild(element);"
                "  const measured = Math.round(element.getBoundingClientRect().width);"
                "  element.remove();"
                "  return measured;"
                "};"
                "return [width('.core-module-picker'), probe('vl-dialog core-module-confirm')];"),
            json::Value({220, 360}));

  expect_scrolled_to_last_module(
      run(framed + kScrollToEnd,
          json::Value::array({".core-module-picker .core-module-list", kModules - 1})));
  screenshot("page-module-list-last-row.png");

  ASSERT_TRUE(run(framed + "doc.querySelector('[data-action=install-module]').click();"
                           "return true;")
                  .is_boolean());
  ASSERT_TRUE(page_->wait_for(
      "document.getElementById('module-stand-in').contentDocument"
      ".querySelector('.core-module-dialog .core-module-list .vorlane-virtual-row')"));
  EXPECT_EQ(run(framed + "return Math.round(doc.querySelector('.core-module-dialog')"
                         ".getBoundingClientRect().width);"),
            640);
  expect_scrolled_to_last_module(
      run(framed + kScrollToEnd,
          json::Value::array({".core-module-dialog .core-module-list", kModules - 1})));
  screenshot("page-module-catalog-last-row.png");

  // A frame narrower than the window's minimum: the columns stack and the
  // manager keeps within 65 % of the height.
  EXPECT_EQ(run(framed +
                "doc.querySelector('.core-module-dialog .vl-dialog-close').click();"
                "view.frameElement.style.width = '680px';"
                "for (let step = 0; step < 100 && doc.querySelector('.core-module-dialog'); step++)"
                "  await drawn();"
                "const box = (selector) => doc.querySelector(selector).getBoundingClientRect();"
                "const picker = box('.core-module-picker');"
                "const content = box('.core-module-content');"
                "return [!doc.querySelector('.core-module-dialog'),"
                "  Math.round(picker.left) === Math.round(content.left),"
                "  content.top >= picker.bottom,"
                "  box('.core-module-manager').height <= 0.65 * view.innerHeight];"),
            json::Value({true, true, true, true}));
  screenshot("page-modules-stacked-680.png");
}

// A figure, not a limit: from asking for the program to the shell's first
// paint, and the page's own first paint after its navigation began.
TEST_F(PageTest, ReportsTheTimeToTheShellsFirstPaint) {
  const auto asked = std::chrono::steady_clock::now();
  auto page = PageSession::open(*rig_);
  ASSERT_TRUE(page) << page.error();
  const auto session = std::chrono::steady_clock::now();
  ASSERT_TRUE(page->wait_for("document.querySelector('.core-shell')", 10'000));
  const auto shell = std::chrono::steady_clock::now();
  // The paint entry is queued a little after the frame it describes; on a
  // loaded machine it may come later still, and the figure is then reported
  // as missing rather than failing a test that measures nothing it checks.
  static_cast<void>(page->wait_for(
      "performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint')",
      3'000));
  json::Value paint = page->run(
                              "const entry = performance.getEntriesByType('paint')"
                              "  .find((e) => e.name === 'first-contentful-paint');"
                              "return { paint: entry ? Math.round(entry.startTime) : null,"
                              "  loaded: "
                              "Math.round(performance.getEntriesByType('navigation')[0]?."
                              "domContentLoadedEventEnd ?? -1) };")
                          .value_or(json::Value());
  const auto ms = [](auto span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
  };
  std::printf(
      "[ figure ] program started to session: %lld ms; session to shell root: %lld ms; "
      "page first contentful paint: %s ms after navigation start; DOM ready: %s ms\n",
      static_cast<long long>(ms(session - asked)), static_cast<long long>(ms(shell - session)),
      paint["paint"].dump().c_str(), paint["loaded"].dump().c_str());
  RecordProperty("first_paint_ms", paint["paint"].dump());
  RecordProperty("session_to_shell_ms", std::to_string(ms(shell - session)));
}

// A fresh start of the build as a person gets it: the build's own signed
// starters install (the panels through their hidden probes) and the reader
// opens in the shell.
TEST(StarterStart, AFreshStartInstallsTheBuildsStartersAndOpensTheReader) {
  if (std::string missing = PageRig::missing_tool(); !missing.empty()) GTEST_SKIP() << missing;
  vorlane_testing::TestFolder home;
  {
    auto rig = PageRig::start(home.path(), Starters::built);
    ASSERT_TRUE(rig) << rig.error();
    auto page = PageSession::open(*rig);
    ASSERT_TRUE(page) << page.error();
    // Five packages are verified, extracted and probed on this first start.
    ASSERT_TRUE(page->wait_for("document.querySelector('.core-reader .vlr-search-input')", 90'000))
        << "the reader panel did not open: " << page->text("body");
    // Its first data (the dictionary list) has come once the article pane says what to do.
    EXPECT_TRUE(page->wait_for("document.querySelector('.core-reader .vlr-article-empty')"));
    auto saved = page->keep_screenshot("starter-reader.png");
    EXPECT_TRUE(saved) << saved.error();
    EXPECT_FALSE(page->text(".core-reader").empty());
  }
  // Installed and active in the module root, each verifying in full.
  for (const char* id : {"ru.brindlow.reader", "ru.brindlow.import.dsl", "ru.brindlow.import.mdx",
                         "ru.brindlow.converter", "ru.brindlow.export.mdict"}) {
    EXPECT_TRUE(std::filesystem::exists(home / "data" / "vorlane" / "modules" / "versions" / id))
        << id;
  }
}

}  // namespace
}  // namespace vorlane_desktop::page_tests
