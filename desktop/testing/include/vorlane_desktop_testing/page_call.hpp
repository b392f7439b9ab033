#pragma once

#include <string>

#include "vorlane_desktop_testing/webdriver.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_desktop::testing {

// Runs `body`, the text of an async function, in the page's top frame with
// `ipc` bound to the bridge (`window.__VORLANE_IPC__`) and `arguments` as
// WebDriver passes them, and answers what it settles to as
// {ok: true, value} (undefined as null) or {ok: false, error}, so that a
// refused command is a value to compare, not a script error.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> call_in_page(
    WebDriverSession& session, const std::string& body,
    const vorlane_model::json::Value& arguments = vorlane_model::json::Value::array());

}  // namespace vorlane_desktop::testing
