/*
 * Starts WebKitWebDriver on a free loopback port and drives a program's web view through it with
 * JSON over HTTP. WebDriverProcess::start returns once the driver answers its status request;
 * WebDriverSession::open then has that driver launch the program, and keeps the base URL and the
 * session id. Later commands go through call(), which turns a reply other than 200 into an error
 * and unwraps the reply's value. A session knows its driver only by URL, so the driver must keep
 * running until the session is closed.
 */
#include "vorlane_desktop_testing/webdriver.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "vorlane_desktop_testing/http_client.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/json/document.hpp"

#ifndef VORLANE_TEST_ARTIFACTS
#error "VORLANE_TEST_ARTIFACTS names the folder of kept screenshots"
#endif

namespace vorlane_desktop::testing {
namespace error = vorlane_model::error;
namespace json = vorlane_model::json;
using namespace std::chrono_literals;

namespace {

// Generous: a page that renders a large article on a loaded machine may
// keep one command busy for well over half a minute.
constexpr auto kRequestTimeout = 120s;

// A port the system has just handed out; free again for the driver a moment
// later (the race is harmless in tests: a clash fails the start).
error::Result<int> free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(error::AppError::from_errno(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0 from the braces above, which asks the kernel to choose one; getsockname then
  // writes the chosen port into `address`.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // Saved before close, which may overwrite errno.
  int failure = errno;
  close(fd);
  if (!bound) return std::unexpected(error::AppError::from_errno(failure));
  return ntohs(address.sin_port);
}

// Prefers the error object WebDriver defines: status 404 with error "no such window" and message
// "gone" reads "HTTP 404 no such window: gone". A body of another shape is quoted instead, cut to
// 400 bytes.
error::AppError driver_error(const HttpResponse& response) {
  auto body = json::parse_value(response.body);
  std::string detail = response.body.substr(0, 400);
  if (body && body->contains("value") && (*body)["value"].is_object()) {
    const json::Value& value = (*body)["value"];
    detail = value.value("error", std::string()) + ": " + value.value("message", std::string());
  }
  return error::AppError("webdriver_error",
                         "HTTP " + std::to_string(response.status) + " " + detail);
}

}  // namespace

error::Result<WebDriverProcess> WebDriverProcess::start(
    const std::string& display, const std::vector<std::string>& extra_environment) {
  VORLANE_ASSIGN_OR_RETURN(int port, free_port());
  std::vector<std::string> environment{"DISPLAY=" + display};
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  VORLANE_ASSIGN_OR_RETURN(
      auto process,
      ChildProcess::start({"WebKitWebDriver", "--port=" + std::to_string(port)}, environment));
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The pauses alone add up to 10 seconds (200 times 50 ms); each request may add up to its own 1
  // second limit.
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto status = http_request("GET", base + "/status", "", 1s);
    if (status && status->status == 200) return WebDriverProcess(std::move(process), base);
    // A driver that has exited, for instance because its port was taken, will not answer any more,
    // so the wait ends early.
    if (!process.running()) break;
    std::this_thread::sleep_for(50ms);
  }
  return std::unexpected(error::AppError("webdriver_unavailable", "WebKitWebDriver did not start"));
}

error::Result<WebDriverSession> WebDriverSession::open(const WebDriverProcess& driver,
                                                       const std::filesystem::path& binary,
                                                       const std::vector<std::string>& arguments) {
  // WebKitWebDriver only sets WEBKIT_INSPECTOR_SERVER; the program must be
  // told to accept the automation session itself.
  std::vector<std::string> args{"--automation"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  json::Value options{{"binary", binary.string()}, {"args", args}};
  // The nested pairs become nested objects: capabilities, alwaysMatch, then the browser options.
  // Under alwaysMatch the driver must honour them or refuse the session.
  json::Value body{{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}}}};
  VORLANE_ASSIGN_OR_RETURN(
      HttpResponse response,
      http_request("POST", driver.base_url() + "/session", body.dump(), kRequestTimeout));
  if (response.status != 200) return std::unexpected(driver_error(response));
  auto reply = json::parse_value(response.body);
  if (!reply || !(*reply)["value"].contains("sessionId")) {
    return std::unexpected(error::AppError("webdriver_error", "No session id: " + response.body));
  }
  return WebDriverSession(driver.base_url(), (*reply)["value"]["sessionId"].get<std::string>());
}

// The source's id is emptied explicitly, because a moved-from string has no guaranteed content.
// Only the new object then ends the session; the old one's destructor finds no id and does
// nothing.
WebDriverSession::WebDriverSession(WebDriverSession&& other) noexcept
    : base_url_(std::move(other.base_url_)), id_(std::exchange(other.id_, std::string())) {}

// Closes a session still open and drops any error, so call close() first where a failure matters.
// It may block for as long as kRequestTimeout.
WebDriverSession::~WebDriverSession() {
  (void)close();
}

error::Result<void> WebDriverSession::close() {
  // An empty id means closed or moved from, which makes repeated calls harmless.
  if (id_.empty()) return {};
  auto done = http_request("DELETE", base_url_ + "/session/" + id_, "", kRequestTimeout);
  // Cleared even when the request failed, so the destructor does not send it a second time.
  id_.clear();
  if (!done) return std::unexpected(done.error());
  return {};
}

// Sends one command of this session; `path` starts with a slash and is appended to the session's
// URL. It needs an open session, as the id is empty after close(). The value returned may be JSON
// null, which is how WebDriver answers commands without a result.
error::Result<json::Value> WebDriverSession::call(const char* method, const std::string& path,
                                                  const json::Value& body) {
  // The GET commands pass nullptr, a JSON null, which must go out as an empty body and not as the
  // text "null".
  std::string text = body.is_null() ? std::string() : body.dump();
  VORLANE_ASSIGN_OR_RETURN(
      HttpResponse response,
      http_request(method, base_url_ + "/session/" + id_ + path, text, kRequestTimeout));
  if (response.status != 200) return std::unexpected(driver_error(response));
  auto reply = json::parse_value(response.body);
  if (!reply || !reply->contains("value")) {
    return std::unexpected(error::AppError("webdriver_error", "No value: " + response.body));
  }
  return (*reply)["value"];
}

error::Result<json::Value> WebDriverSession::execute(const std::string& script,
                                                     const json::Value& arguments) {
  // WebDriver requires `args` to be an array, so null stands for no arguments; a caller passing
  // anything else must pass an array.
  json::Value args = arguments.is_null() ? json::Value::array() : arguments;
  return call("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

error::Result<json::Value> WebDriverSession::execute_async(const std::string& script,
                                                           const json::Value& arguments) {
  // The answer comes when the script calls the callback added after these arguments. The driver's
  // own script timeout applies besides kRequestTimeout.
  json::Value args = arguments.is_null() ? json::Value::array() : arguments;
  return call("POST", "/execute/async", {{"script", script}, {"args", args}});
}

error::Result<std::string> WebDriverSession::url() {
  VORLANE_ASSIGN_OR_RETURN(json::Value value, call("GET", "/url", nullptr));
  if (!value.is_string()) return std::unexpected(error::AppError("webdriver_error", "url"));
  return value.get<std::string>();
}

error::Result<std::string> WebDriverSession::title() {
  VORLANE_ASSIGN_OR_RETURN(json::Value value, call("GET", "/title", nullptr));
  if (!value.is_string()) return std::unexpected(error::AppError("webdriver_error", "title"));
  return value.get<std::string>();
}

namespace {
// A member missing from the reply reads as 0.
WindowRect rect_of(const json::Value& value) {
  return {value.value("x", 0), value.value("y", 0), value.value("width", 0),
          value.value("height", 0)};
}
}  // namespace

error::Result<WindowRect> WebDriverSession::window_rect() {
  VORLANE_ASSIGN_OR_RETURN(json::Value value, call("GET", "/window/rect", nullptr));
  return rect_of(value);
}

// Only the size is sent, so the position is left alone. The answer is the rectangle the driver
// reports, which may differ from the size asked for.
error::Result<WindowRect> WebDriverSession::set_window_size(int width, int height) {
  VORLANE_ASSIGN_OR_RETURN(json::Value value,
                           call("POST", "/window/rect", {{"width", width}, {"height", height}}));
  return rect_of(value);
}

error::Result<void> WebDriverSession::screenshot(const std::filesystem::path& file) {
  VORLANE_ASSIGN_OR_RETURN(json::Value value, call("GET", "/screenshot", nullptr));
  if (!value.is_string()) return std::unexpected(error::AppError("webdriver_error", "screenshot"));
  // Decoded before the disk is touched, so a bad reply leaves an earlier screenshot in place.
  auto png = vorlane_model::encoding::base64_decode(value.get<std::string>());
  if (!png) return std::unexpected(error::AppError("webdriver_error", "screenshot is no Base64"));
  // The folder must exist before the write. An earlier file of the same name is then unlinked, and
  // that result is ignored because there is often none to remove.
  VORLANE_TRY(vorlane_model::fs::create_folders(file.parent_path()));
  (void)vorlane_model::fs::file_system().unlink(file);
  return vorlane_model::fs::write_new_file(
      file, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

// An absolute `name` would replace the artefact folder instead of being placed under it, so pass a
// relative one.
std::filesystem::path artifact_path(const std::string& name) {
  return std::filesystem::path(VORLANE_TEST_ARTIFACTS) / name;
}

}  // namespace vorlane_desktop::testing
