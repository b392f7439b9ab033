// The desktop layer in a real program (the probe) under Xvfb, driven through
// WebKitWebDriver.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop_testing/page_call.hpp"
#include "vorlane_desktop_testing/webdriver.hpp"
#include "vorlane_desktop_testing/xvfb_display.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::platform {
namespace {

namespace json = vorlane_model::json;
namespace testing = vorlane_desktop::testing;
using namespace std::chrono_literals;

// The page posts to its parent as soon as its script runs, so if a frame loaded it, kFrameReport
// would resolve with this object and not with "silent".
constexpr const char* kForeignPage = R"(<!doctype html><title>foreign</title>
<script>parent.postMessage({ foreign: true }, "*");</script>)";

// One transparent pixel.
constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg"
    "==";

// A page of another origin, as a loopback server of the program would serve.
class ForeignServer {
 public:
  // The routes are set and the port is bound before the thread starts, so url() holds the real
  // port as soon as the constructor returns.
  ForeignServer() {
    server_.Get("/page.html", [this](const httplib::Request&, httplib::Response& out) {
      ++page_hits;
      out.set_content(kForeignPage, "text/html");
    });
    server_.Get("/pixel.png", [](const httplib::Request&, httplib::Response& out) {
      static const auto png = vorlane_model::encoding::base64_decode(kPixel);
      out.set_content(reinterpret_cast<const char*>(png->data()), png->size(), "image/png");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this]() { server_.listen_after_bind(); });
  }
  // stop() makes listen_after_bind return; without it the join in the destructor of thread_ would
  // wait without end. thread_ is declared after server_, so it is joined while the server it runs
  // in still exists.
  ~ForeignServer() { server_.stop(); }
  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::atomic<int> page_hits{0};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::jthread thread_;
};

// Each test gets its own display, driver process and probe session. Tests use call() for bridge
// commands, where a refusal comes back as a value, and session_->execute() for plain scripts.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "WebKitWebDriver"}) {
      if (!testing::program_available(program)) GTEST_SKIP() << program << " is not installed";
    }
    auto display = testing::XvfbDisplay::start();
    ASSERT_TRUE(display) << display.error();
    display_.emplace(std::move(*display));
    auto driver = testing::WebDriverProcess::start(display_->name());
    ASSERT_TRUE(driver) << driver.error();
    driver_.emplace(std::move(*driver));
    auto session = testing::WebDriverSession::open(*driver_, VORLANE_PROBE);
    ASSERT_TRUE(session) << session.error();
    session_.emplace(std::move(*session));
    wait_for_page();
  }

  // Waits until the page's module ran and `also` holds.
  void wait_for_page(const std::string& also = "true") {
    // Up to 100 tries 50 ms apart, so about five seconds plus the time of the calls. A script call
    // that fails counts as not ready yet and is tried again, which covers a page in the middle of
    // a reload.
    for (int i = 0; i < 100; ++i) {
      auto ready = session_->execute("return window.moduleRan === true && (" + also + ");");
      if (ready && *ready == true) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "the probe page did not load";
  }

 public:
  // Runs `body` (an async function's text, with `ipc` bound) and answers
  // {ok, value} or {ok: false, error}.
  json::Value call(const std::string& body, const json::Value& arguments = json::Value::array()) {
    auto result = testing::call_in_page(*session_, body, arguments);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : json::Value();
  }

 protected:
  // Members are destroyed in reverse order: the session, then the driver, then the display.
  // Another order here would take the display away while the driver started on it still runs.
  std::optional<testing::XvfbDisplay> display_;
  std::optional<testing::WebDriverProcess> driver_;
  std::optional<testing::WebDriverSession> session_;
};

// The refusals come from different stages. validation_finish is not in the probe's granted list;
// granted_unknown is in it, but handle() returns false; drop_responder is accepted by handle() and
// then let go unanswered, and the page still gets an error instead of waiting forever. The
// argument 5 is no object, so the key request is missing.
TEST_F(ProbeTest, AnswersCommandsOnceFromAnyThreadAndRefusesWhatItMust) {
  struct Case {
    const char* body;
    json::Value expected;
  };
  // The two window commands are refused because granted() in the probe names neither of them.
  // toggleMaximize reaches the check under its internal name, which is the one the error shows.
  const Case cases[] = {
      {"return await ipc.invoke('echo', { request: { a: [1, 'é'] } });",
       {{"ok", true}, {"value", {{"request", {{"a", {1, "é"}}}}}}}},
      {"return await ipc.invoke('echo_later', { request: 7 });",
       {{"ok", true}, {"value", {{"request", 7}}}}},
      {"return await ipc.invoke('validation_finish', { request: null });",
       {{"ok", false}, {"error", "Command validation_finish not allowed by ACL"}}},
      {"return await ipc.invoke('granted_unknown', {});",
       {{"ok", false}, {"error", "Command granted_unknown not found"}}},
      {"return await ipc.invoke('drop_responder', {});",
       {{"ok", false}, {"error", "Command drop_responder not found"}}},
      {"return await ipc.invoke('echo', 5);",
       {{"ok", false},
        {"error",
         "invalid args `request` for command `echo`: command echo missing required key request"}}},
      {"return await ipc.invoke('plugin:window|start_dragging', {});",
       {{"ok", false}, {"error", "Command plugin:window|start_dragging not allowed by ACL"}}},
      {"await ipc.window.toggleMaximize();",
       {{"ok", false},
        {"error", "Command plugin:window|internal_toggle_maximize not allowed by ACL"}}},
      {"return [ipc.inWindow, window.__PROBE_INIT__, Object.isFrozen(ipc)];",
       {{"ok", true}, {"value", {true, "object", true}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.body), c.expected) << c.body;
}

// The order inside the script keeps the event from being missed: the listener is in place before
// emit_later is invoked, and the probe's worker emits before it answers. For the same reason stop
// is already assigned when the listener calls it.
TEST_F(ProbeTest, DeliversEventsEmittedFromAWorkerThread) {
  json::Value got = call(
      "let resolve;"
      "const payload = new Promise((r) => { resolve = r; });"
      "const stop = await ipc.listen('probe_event', (p) => { stop(); resolve(p); });"
      "await ipc.invoke('emit_later', { request: { n: 7 } });"
      "return await payload;");
  EXPECT_EQ(got, json::Value({{"ok", true}, {"value", {{"request", {{"n", 7}}}}}}));
  // The page's own listener saw it too.
  auto seen = session_->execute("return window.received;");
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(*seen, json::Value::parse(R"([{"request":{"n":7}}])"));
}

// A script of the page that replaces the built-ins the bridge calls after
// the bridge has started: it records everything they are handed, and then
// sends commands and feigns an event. The window's token (64 hex digits)
// must reach none of the records, the commands must still work, the
// feigned event must reach no listener and the real one every listener,
// past one that throws.
constexpr const char* kPatchedBuiltIns = R"JS(
const seen = [];
const record = (value) => seen.push(typeof value === "string" ? value : Object.entries(value ?? {})
    .map(([key, item]) => key + "=" + (typeof item === "string" ? item : typeof item)).join(","));
const stringify = JSON.stringify;
JSON.stringify = function (...all) { record(all[0]); return stringify.apply(JSON, all); };
Object.defineProperty(Object.prototype, "toJSON", {
  configurable: true, value: function () { record(this); return this; } });
const proto = Object.getPrototypeOf(window.webkit.messageHandlers.__vorlane__);
const post = proto.postMessage;
proto.postMessage = function (message) { record(message); return post.call(this, message); };
const events = [];
const stopThrowing = await ipc.listen("probe_event", () => { throw new Error("listener broke"); });
const stop = await ipc.listen("probe_event", (payload) => events.push(payload));
const echoed = await ipc.invoke("echo", { request: { a: 1 } });
window.__VORLANE_IPC_RECEIVE__("0".repeat(64), "probe_event", { feigned: true });
window.__VORLANE_IPC_RECEIVE__(undefined, "probe_event", { feigned: true });
window.__VORLANE_IPC_RECEIVE__("probe_event", { feigned: true });
await ipc.invoke("emit_later", { request: { n: 2 } });
for (let i = 0; i < 100 && events.length === 0; i += 1) await new Promise((r) => setTimeout(r, 20));
stop();
stopThrowing();
delete Object.prototype.toJSON;
JSON.stringify = stringify;
return { echoed, events, recorded: seen.length > 0,
         token: seen.some((text) => /[0-9a-f]{64}/.test(text)),
         configurable: Object.getOwnPropertyDescriptor(window, "__VORLANE_IPC__").configurable };
)JS";

// The replaced functions pass their arguments on to the real ones after recording them, so the
// commands can succeed while being watched. An object is recorded one level deep as key=value
// text, so a token held directly in a string field would show as well as one inside serialised
// text.
TEST_F(ProbeTest, KeepsItsTokenFromBuiltInsReplacedLaterAndTakesEventsOnlyWithIt) {
  json::Value got = call(kPatchedBuiltIns);
  ASSERT_EQ(got["ok"], true) << got.dump();
  const json::Value& value = got["value"];
  EXPECT_EQ(value["echoed"], json::Value({{"request", {{"a", 1}}}}));
  // The feigned calls are made before emit_later, so an accepted one would stand in front of
  // {"request":{"n":2}}. The match also shows that the listener that throws, registered first, did
  // not stop the second one.
  EXPECT_EQ(value["events"], json::Value::parse(R"([{"request":{"n":2}}])"));
  EXPECT_EQ(value["recorded"], true) << "the replaced built-ins saw nothing at all";
  EXPECT_EQ(value["token"], false);
  EXPECT_EQ(value["configurable"], true);
}

// Resolves with the first message a frame made from arguments[0] posts,
// or "silent" after a second.
constexpr const char* kFrameReport =
    "return await new Promise((resolve) => {"
    "  window.addEventListener('message', (e) => resolve(e.data), { once: true });"
    "  setTimeout(() => resolve('silent'), 1000);"
    "  const frame = document.createElement('iframe');"
    "  frame.src = arguments[0];"
    "  document.body.appendChild(frame);"
    "});";

// echo is granted to the window main, so this refusal comes from where the call was made and not
// from a missing grant. The expected report has no bridge but does have a handler that answers, so
// the refusal does not rest on the bridge being absent.
TEST_F(ProbeTest, RefusesCommandsFromASubFrame) {
  json::Value frame = call(kFrameReport, json::Value::array({"/frame.html"}));
  ASSERT_EQ(frame["ok"], true) << frame.dump();
  EXPECT_EQ(frame["value"]["bridge"], "undefined") << frame.dump();
  EXPECT_EQ(frame["value"]["handler"], true) << frame.dump();
  EXPECT_EQ(frame["value"]["reply"],
            json::Value({{"ok", false}, {"error", "Command echo not allowed by ACL"}}))
      << frame.dump();
}

// The page is tried first in a frame, then by moving the window itself. Silence alone could also
// mean a loaded page whose script did not run, so the server's count of page requests must be zero
// too.
TEST_F(ProbeTest, NeverLoadsAForeignPageInAFrameOrInTheWindow) {
  ForeignServer foreign;
  json::Value frame = call(kFrameReport, json::Value::array({foreign.url("/page.html")}));
  EXPECT_EQ(frame, json::Value({{"ok", true}, {"value", "silent"}}));

  auto moved = session_->execute("window.location.href = arguments[0]; return true;",
                                 json::Value::array({foreign.url("/page.html")}));
  ASSERT_TRUE(moved) << moved.error();
  std::this_thread::sleep_for(700ms);
  auto url = session_->url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, "vorlane://app/index.html");
  EXPECT_EQ(foreign.page_hits.load(), 0);
  // An answer here shows that the page and its bridge still work after the refused move, not only
  // that the address is unchanged.
  EXPECT_EQ(call("return await ipc.invoke('echo', { request: 1 });"),
            json::Value({{"ok", true}, {"value", {{"request", 1}}}}));

  // Pictures and sound come from the loopback servers; scripts fetch nothing.
  json::Value loopback = call(
      "const picture = await new Promise((resolve) => {"
      "  const image = new Image();"
      "  image.onload = () => resolve('loaded'); image.onerror = () => resolve('refused');"
      "  image.src = arguments[0];"
      "});"
      "const fetched = await fetch(arguments[0]).then(() => 'fetched', () => 'refused');"
      "return [picture, fetched];",
      json::Value::array({foreign.url("/pixel.png")}));
  // Both requests name the same picture, so the different outcomes come from the kind of request
  // and not from the address.
  EXPECT_EQ(loopback, json::Value({{"ok", true}, {"value", {"loaded", "refused"}}}));
}

// What one load of the page shows of its nonce and policy: the policy comes
// from the violation report of the page's inline script that has no nonce.
json::Value read_load(ProbeTest& test) {
  json::Value load = test.call(
      "const meta = document.querySelector('meta[name=vorlane-script-nonce]').content;"
      "const script = window.violations.find((v) => v.directive.startsWith('script-src'));"
      "return { nonce: meta, policy: script ? script.policy : null,"
      "         nonced: window.noncedRan === true, unnonced: window.unnoncedRan === true };");
  EXPECT_EQ(load["ok"], true) << load.dump();
  return load["value"];
}

TEST_F(ProbeTest, EachLoadHasItsOwnNonceAndOnlyNoncedOrBlobScriptsRun) {
  json::Value first = read_load(*this);
  std::string nonce = first["nonce"].get<std::string>();
  EXPECT_NE(nonce, "__VORLANE_SCRIPT_NONCE__");
  // The expected policy is built from the nonce found in the page, so equality shows that the page
  // and its policy carry the same one.
  EXPECT_EQ(first["policy"], *vorlane_desktop::config::served_policy(nonce));
  EXPECT_TRUE(first["nonced"].get<bool>());
  EXPECT_FALSE(first["unnonced"].get<bool>());

  // Load, error and a one-second timer each resolve the promise, so a blocked blob script cannot
  // hang the test. An inline script that may run does so during appendChild, so its mark can be
  // read straight after.
  json::Value scripts = call(
      "const blob = URL.createObjectURL(new Blob(['window.blobRan = true;'],"
      "                                          { type: 'text/javascript' }));"
      "await new Promise((resolve) => {"
      "  const script = document.createElement('script');"
      "  script.src = blob;"
      "  script.onload = resolve; script.onerror = resolve;"
      "  setTimeout(resolve, 1000);"
      "  document.head.appendChild(script);"
      "});"
      "const inline = document.createElement('script');"
      "inline.textContent = 'window.inlineRan = true;';"
      "document.head.appendChild(inline);"
      "return [window.blobRan === true, window.inlineRan === true];");
  EXPECT_EQ(scripts, json::Value({{"ok", true}, {"value", {true, false}}}));

  // The mark lives on the old page's window object and is gone once the new page is there.
  // moduleRan alone would not do, because it stays true on the old page until the reload takes
  // over.
  auto reload = session_->execute("window.beforeReload = true; location.reload(); return true;");
  ASSERT_TRUE(reload) << reload.error();
  wait_for_page("window.beforeReload === undefined");
  json::Value second = read_load(*this);
  std::string next = second["nonce"].get<std::string>();
  EXPECT_NE(next, nonce);
  EXPECT_EQ(second["policy"], *vorlane_desktop::config::served_policy(next));
}

TEST_F(ProbeTest, OpensAtItsSizeKeepsItsMinimumAndIsScreenshotted) {
  auto rect = session_->window_rect();
  ASSERT_TRUE(rect) << rect.error();
  EXPECT_EQ(rect->width, 900);
  EXPECT_EQ(rect->height, 700);
  auto small = session_->set_window_size(200, 100);
  ASSERT_TRUE(small) << small.error();
  // The request for 200 by 100 is under the minimum of 400 by 300 that the probe sets, so the
  // window must stop at that minimum or above it; the checks leave room for a larger result.
  EXPECT_GE(small->width, 400);
  EXPECT_GE(small->height, 300);
  auto title = session_->title();
  ASSERT_TRUE(title) << title.error();
  EXPECT_EQ(*title, "Vorlane probe");
  auto big = session_->set_window_size(900, 700);
  ASSERT_TRUE(big) << big.error();
  auto saved = session_->screenshot(testing::artifact_path("platform-probe.png"));
  ASSERT_TRUE(saved) << saved.error();
}

// xclip owns the display's clipboard with `bytes` as `target` until the
// next owner takes it (or the display ends); it forks away once it owns it.
void offer_on_clipboard(const std::string& display, const std::string& target,
                        const std::string& bytes) {
  vorlane_testing::TestFolder folder;
  const auto file = folder.path() / "offer";
  // The unnamed stream is closed at the end of this statement, so the bytes are written out before
  // xclip reads the file.
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string command = "DISPLAY=" + display + " xclip -selection clipboard -t " + target +
                              " -i '" + file.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(ProbeTest, ReadsTheClipboardsLocalFilesElseItsText) {
  if (!testing::program_available("xclip")) GTEST_SKIP() << "xclip is not installed";
  struct Case {
    std::string target;
    std::string offered;
    json::Value expected;
  };
  // The first case keeps two of its four entries, without the web address and the other host's
  // file, and its text is empty. The second keeps its leading spaces and line end, so nothing
  // trims the text on the way. On an error the probe leaves the text key out.
  const Case cases[] = {
      {"text/uri-list",
       "file:///tmp/a%20b.dsl\r\nfile://localhost/tmp/c.zip\r\nhttps://example.org/x.zip\r\n"
       "file://elsewhere/d.zip\r\n",
       {{"files", {"/tmp/a b.dsl", "/tmp/c.zip"}}, {"text", ""}}},
      {"UTF8_STRING",
       "  https://example.org/словарь.zip\n",
       {{"files", json::Value::array()}, {"text", "  https://example.org/словарь.zip\n"}}},
      // Only another machine's file and no text: nothing to read.
      {"text/uri-list",
       "file://elsewhere/d.zip\r\n",
       {{"files", json::Value::array()}, {"error", "clipboard_unavailable"}}},
  };
  for (const Case& c : cases) {
    offer_on_clipboard(display_->name(), c.target, c.offered);
    json::Value got;
    // got starts with a value that equals no expected answer, so the first read always takes
    // place. There are at most 50 reads with 100 ms between them, about five seconds of waiting; a
    // different answer early on is no failure, as only the last one is compared.
    for (int attempt = 0; attempt < 50 && got != c.expected; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(100ms);
      got = call("return await ipc.invoke('read_clipboard', {});")["value"];
    }
    EXPECT_EQ(got, c.expected) << c.offered;
  }
}

}  // namespace
}  // namespace vorlane_desktop::platform
