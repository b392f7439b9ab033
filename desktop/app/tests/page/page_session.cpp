/*
 * Starts the program under a private X display and a WebDriver process, then works its page by
 * sending it script. The `start` functions settle which executable runs and where it lies, and
 * meet in `launch`, which keeps display, driver and path in one `PageRig`. `PageSession::open`
 * asks that driver for a session with that program, so the rig comes first and the tests drop the
 * session before it. From there calls travel as script text and come back as JSON, with failures
 * passed on as `Result` errors or folded into false or an empty string.
 */
#include "page_session.hpp"

#include <chrono>
#include <thread>

#include "vorlane_desktop_testing/page_call.hpp"

namespace vorlane_desktop::page_tests {

namespace json = vorlane_model::json;
namespace testing = vorlane_desktop::testing;
using vorlane_model::error::Result;

std::string PageRig::missing_tool() {
  for (const char* program : {"Xvfb", "WebKitWebDriver"}) {
    if (!testing::program_available(program)) return std::string(program) + " is not installed";
  }
  return {};
}

namespace {

// The program without resources: a hard link (or, across file systems, a
// copy) in a folder of its own, since it finds its resources from its own
// resolved path.
Result<std::filesystem::path> program_without_resources(const std::filesystem::path& home,
                                                        const std::filesystem::path& source) {
  const auto folder = home / "prefix" / "bin";
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  const auto program = folder / "vorlane";
  // Neither the link nor the copy replaces an existing file, so a home that already holds
  // `prefix/bin/vorlane` fails here. A folder that could not be made also surfaces through these
  // two calls.
  std::filesystem::create_hard_link(source, program, failed);
  if (failed) {
    failed.clear();
    std::filesystem::copy_file(source, program, failed);
  }
  if (failed) {
    return std::unexpected(vorlane_model::error::AppError("page_rig_failed", failed.message()));
  }
  return program;
}

}  // namespace

// `built` runs the executable where the build left it, since a link elsewhere would lose the
// resources beside it.
Result<PageRig> PageRig::start(const std::filesystem::path& home, Starters starters) {
  if (starters == Starters::built) return launch(home, VORLANE_PROGRAM, {});
  auto program = program_without_resources(home, VORLANE_PROGRAM);
  if (!program) return std::unexpected(program.error());
  return launch(home, std::move(*program), {});
}

Result<PageRig> PageRig::start(const std::filesystem::path& home,
                               const std::filesystem::path& program,
                               std::vector<std::string> environment) {
  auto copied = program_without_resources(home, program);
  if (!copied) return std::unexpected(copied.error());
  return launch(home, std::move(*copied), std::move(environment));
}

Result<PageRig> PageRig::start_in_place(const std::filesystem::path& home,
                                        const std::filesystem::path& program,
                                        std::vector<std::string> environment) {
  return launch(home, program, std::move(environment));
}

Result<PageRig> PageRig::launch(const std::filesystem::path& home, std::filesystem::path program,
                                std::vector<std::string> environment) {
  PageRig rig;
  rig.program_ = std::move(program);
  auto display = testing::XvfbDisplay::start();
  if (!display) return std::unexpected(display.error());
  rig.display_.emplace(std::move(*display));
  // Every per-user folder of the program and of the web engine lies in the
  // test's own folder, so runs neither share nor leave state.
  environment.insert(environment.begin(), {"XDG_DATA_HOME=" + (home / "data").string(),
                                           "XDG_CONFIG_HOME=" + (home / "config").string(),
                                           "XDG_CACHE_HOME=" + (home / "cache").string()});
  // The driver needs the display's name, so the display has to be running first.
  auto driver = testing::WebDriverProcess::start(rig.display_->name(), environment);
  if (!driver) return std::unexpected(driver.error());
  rig.driver_.emplace(std::move(*driver));
  return rig;
}

Result<PageSession> PageSession::open(const PageRig& rig) {
  auto session = testing::WebDriverSession::open(rig.driver(), rig.program());
  if (!session) return std::unexpected(session.error());
  return PageSession(std::move(*session));
}

// WebDriver appends its callback to the arguments: for `[3]` the script sees `[3, done]` and the
// slice hands `[3]` on to `body`. `body` is joined without a line break, so a `//` comment at its
// end would swallow the closing code.
Result<json::Value> PageSession::run(const std::string& body, const json::Value& args) {
  const std::string script =
      "const done = arguments[arguments.length - 1];"
      "const args = Array.from(arguments).slice(0, -1);"
      "(async (...args) => {" +
      body +
      "})(...args).then("
      "  (value) => done({ ok: true, value: value === undefined ? null : value }),"
      "  (error) => done({ ok: false, error: String(error && error.message || error) }));";
  auto answer = session_.execute_async(script, args);
  if (!answer) return std::unexpected(answer.error());
  // A throw inside `body` arrives as an ordinary answer with `ok` false, which keeps it apart from
  // a failed WebDriver call above.
  if ((*answer)["ok"] != true) {
    return std::unexpected(
        vorlane_model::error::AppError("page_script_failed", (*answer)["error"].dump()));
  }
  return (*answer)["value"];
}

// The text goes inside `Boolean(...)`, so it must be a single expression without a semicolon, and
// a promise would count as true at once. With a timeout of zero nothing is evaluated.
bool PageSession::wait_for(const std::string& expression, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    auto value = session_.execute("return Boolean(" + expression + ");");
    // A failed call counts as not yet true, so an expression may throw while the page is still
    // loading.
    if (value && *value == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool PageSession::wait_for_shell() {
  return wait_for(testing::kShellStarted);
}

// Script's `click()` sends no mousedown or mouseup, so controls that act on the press need those
// events dispatched. A failed call also answers false.
bool PageSession::click(const std::string& selector) {
  auto clicked = session_.execute(
      "const element = document.querySelector(arguments[0]);"
      "if (!element) return false; element.click(); return true;",
      json::Value::array({selector}));
  return clicked && *clicked == true;
}

// An absent element, an empty one and a failed call give the same empty string.
std::string PageSession::text(const std::string& selector) {
  auto value = session_.execute(
      "const element = document.querySelector(arguments[0]);"
      "return element ? element.textContent.trim() : null;",
      json::Value::array({selector}));
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

Result<void> PageSession::keep_screenshot(const std::string& name) {
  // A frame callback runs before its frame is painted; the second one therefore runs after the
  // first frame has had its turn.
  auto drawn =
      run("await document.fonts.ready;"
          "await new Promise((resolve) => requestAnimationFrame(() => "
          "requestAnimationFrame(resolve)));");
  if (!drawn) return std::unexpected(drawn.error());
  return session_.screenshot(testing::artifact_path(name));
}

}  // namespace vorlane_desktop::page_tests
