/*
 * Checks the path of a call from the page: which addresses count as embedded, how a message is
 * parsed, and when the gate refuses it. The gate tests pass in their own permission check, so they
 * can see both the answer and whether that check was reached. Refusals are compared as exact JSON
 * text, so a change of wording fails here.
 */
#include "vorlane_desktop_platform/bridge/command_gate.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorlane_desktop::platform {
namespace {

namespace json = vorlane_model::json;

TEST(EmbeddedOrigin, IsTheAppHostOfTheScheme) {
  struct Case {
    const char* url;
    bool embedded;
  };
  // The scheme is matched without regard to case, and path, query and fragment do not matter. A
  // port, a user name or a longer host name makes it a different origin.
  const Case cases[] = {
      {"vorlane://app/", true},
      {"vorlane://app/index.html", true},
      {"VORLANE://app/x?y#z", true},
      {"vorlane://app:1/", false},
      {"vorlane://user@app/", false},
      {"vorlane://app.evil/", false},
      {"vorlane://other/", false},
      {"http://127.0.0.1:8080/", false},
      {"file:///tmp/dropped.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_embedded_origin(c.url), c.embedded) << c.url;
}

TEST(BridgeMessage, ReadsTokenCommandAndArguments) {
  auto message = parse_bridge_message(R"({"token":"t","cmd":"host_info","args":{"request":1}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->token, "t");
  EXPECT_EQ(message->command, "host_info");
  EXPECT_EQ(message->arguments, json::Value({{"request", 1}}));
  EXPECT_EQ(message->channel, "");
  // A panel channel's key rides beside the token; anything but a text is none.
  EXPECT_EQ(parse_bridge_message(R"({"token":"t","cmd":"c","args":{},"panel":"k"})")->channel, "k");
  EXPECT_EQ(parse_bridge_message(R"({"token":"t","cmd":"c","args":{},"panel":7})")->channel, "");

  struct Case {
    std::string text;
    std::string named;
  };
  // The error is the command's name if it could be read, else empty. So a missing or non-text
  // token still names "x", while a command of 5 names nothing. The last row is one byte over the
  // size limit.
  const Case refused[] = {
      {"not json", ""},
      {"[]", ""},
      {R"({"token":"t"})", ""},
      {R"({"token":"t","cmd":5})", ""},
      {R"({"cmd":"x"})", "x"},
      {R"({"cmd":"x","token":1})", "x"},
      {std::string(kMaxBridgeMessageBytes + 1, ' '), ""},
  };
  for (const Case& c : refused) {
    auto read = parse_bridge_message(c.text);
    ASSERT_FALSE(read) << c.text.substr(0, 40);
    EXPECT_EQ(read.error(), c.named);
  }
}

// The gate answers in a fixed order; each row breaks one more condition than
// the page can see, so the first failed one names the refusal.
TEST(CommandGate, RefusesInOrderOriginPermissionArguments) {
  // Records the keys the gate asks about; it is cleared for each row and shows how far the gate
  // got.
  std::vector<std::string> asked;
  // Permits everything in window "main" except validation_finish, so a row can fail by its window
  // or by its command.
  PermissionCheck permitted = [&](std::string_view key, std::string_view window) {
    asked.emplace_back(key);
    return window == "main" && key != "validation_finish";
  };
  const std::string page = "vorlane://app/index.html";
  // The refusal is itself a JSON string, hence the escaped quotes at both ends.
  const std::string not_object =
      "\"invalid args `request` for command `host_info`: command host_info missing required key "
      "request\"";
  struct Case {
    std::string command;
    std::string token;
    std::string url;
    std::string window;
    json::Value arguments;
    std::optional<std::string> refusal;  // JSON of the refusal, none when it passes
    bool permission_asked;
  };
  // A wrong address or token is refused before permission is asked, and "secreT" shows that the
  // token's case counts. The last row has both a forbidden command and bad arguments: it gets the
  // permission text, so permission comes before arguments. Number, array and null arguments are
  // refused alike, while an empty object passes.
  const Case cases[] = {
      {"host_info", "secret", page, "main", json::Value::object(), std::nullopt, true},
      {"host_info", "secret", "http://127.0.0.1:5000/", "main", json::Value::object(),
       R"("Command host_info not allowed by ACL")", false},
      {"host_info", "", page, "main", json::Value::object(),
       R"("Command host_info not allowed by ACL")", false},
      {"host_info", "secreT", page, "main", json::Value::object(),
       R"("Command host_info not allowed by ACL")", false},
      {"validation_finish", "secret", page, "main", json::Value::object(),
       R"("Command validation_finish not allowed by ACL")", true},
      {"host_info", "secret", page, "second", json::Value::object(),
       R"("Command host_info not allowed by ACL")", true},
      {"host_info", "secret", page, "main", json::Value(5), not_object, true},
      {"host_info", "secret", page, "main", json::Value::array(), not_object, true},
      {"host_info", "secret", page, "main", json::Value(), not_object, true},
      {"validation_finish", "secret", page, "main", json::Value(5),
       R"("Command validation_finish not allowed by ACL")", true},
  };
  for (const Case& c : cases) {
    asked.clear();
    BridgeMessage message{c.token, c.command, c.arguments};
    // The braces hold the window's label, the address of its page and the token it expects.
    auto answer = gate_call(message, {c.window, c.url, "secret"}, permitted);
    if (!c.refusal) {
      // No answer means the gate lets the call through.
      EXPECT_FALSE(answer) << c.command;
    } else {
      ASSERT_TRUE(answer) << c.command << " " << c.url;
      EXPECT_FALSE(answer->resolved);
      EXPECT_EQ(answer->json, *c.refusal) << c.command << " " << c.url;
    }
    EXPECT_EQ(!asked.empty(), c.permission_asked) << c.command << " " << c.url;
  }
}

TEST(CommandGate, RefusesEverythingWithoutAPermissionTable) {
  BridgeMessage message{"secret", kListenKey.data(), json::Value::object()};
  // Token, address and arguments are all in order here, so the null permission check alone causes
  // the refusal.
  auto answer = gate_call(message, {"main", "vorlane://app/", "secret"}, nullptr);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json, R"("Command plugin:event|listen not allowed by ACL")");
}

TEST(CommandGate, NamesTheFrameworkTexts) {
  EXPECT_EQ(not_allowed_text("validation_source"), "Command validation_source not allowed by ACL");
  EXPECT_EQ(not_found_text("nope"), "Command nope not found");
}

}  // namespace
}  // namespace vorlane_desktop::platform
