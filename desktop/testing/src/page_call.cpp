/*
 * Runs a JavaScript snippet in the page as the body of an async function and returns its outcome
 * through the session's asynchronous script call.
 */
#include "vorlane_desktop_testing/page_call.hpp"

namespace vorlane_desktop::testing {

vorlane_model::error::Result<vorlane_model::json::Value> call_in_page(
    WebDriverSession& session, const std::string& body,
    const vorlane_model::json::Value& arguments) {
  // WebDriver appends its completion callback as the last argument, hence `done`. Both outcomes
  // call it, so a script that throws still answers, with ok false.
  const std::string script =
      "const done = arguments[arguments.length - 1];"
      "const ipc = window.__VORLANE_IPC__;"
      "(async () => {" +
      body +
      "})().then("
      "  (value) => done({ ok: true, value: value === undefined ? null : value }),"
      "  (error) => done({ ok: false, error }));";
  return session.execute_async(script, arguments);
}

}  // namespace vorlane_desktop::testing
