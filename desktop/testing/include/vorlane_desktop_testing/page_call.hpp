#pragma once

#include <string>

#include "vorlane_desktop_testing/webdriver.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_desktop::testing {

// True in the page once the shell has finished its start: without a reader
// the start ends on the module settings, with the manager's answer to its
// first list shown; with one, once its panel is shown in the reader area.
inline constexpr const char* kShellStarted =
    "document.querySelector('.core-shell') && !document.querySelector('.core-loading')"
    " && (document.querySelector('.core-settings')"
    "     || document.querySelector('.core-reader > :not(.core-reader-candidate) > "
    ".module-panel'))";

// Runs `body`, the text of an async function, in the page's top frame with
// `ipc` bound to the bridge (`window.__VORLANE_IPC__`) and `arguments` as
// WebDriver passes them, and answers what it settles to as
// {ok: true, value} (undefined as null) or {ok: false, error}, so that a
// refused command is a value to compare, not a script error.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> call_in_page(
    WebDriverSession& session, const std::string& body,
    const vorlane_model::json::Value& arguments = vorlane_model::json::Value::array());

}  // namespace vorlane_desktop::testing
