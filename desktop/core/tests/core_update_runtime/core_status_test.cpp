/*
 * Checks the core_update_status answer, and the refusal of two validation hooks, through the
 * dispatcher with a runtime attached. The status is built from the runtime's settings and
 * capabilities, without the stored receipt or the step lock. Requests are also sent with a wrong
 * API version or malformed data, to fix which check answers first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core_command_fixture.hpp"
#include "vorlane_desktop/core_update_runtime/build_identity.hpp"

namespace vorlane_desktop::core_update_runtime {
namespace {

// For the rows below it matters only whether the channel and the key are empty.
constexpr const char* kChannel = "https://updates.example.org/Vorlane/core/qa/";
constexpr const char* kKey = "RWQ-test-key";

class CoreStatusCommandTest : public testing::CoreCommandTest {
 protected:
  static UpdateSettings settings(std::string channel, std::string key, bool online) {
    UpdateSettings settings;
    settings.channel = std::move(channel);
    settings.public_key = std::move(key);
    settings.online = online;
    return settings;
  }

  [[nodiscard]] std::filesystem::path active() const {
    return runtime_handle_->recovery_folder() / "active.json";
  }
};

TEST_F(CoreStatusCommandTest, TheRuntimeNamesItsCoreAndIsConfiguredOnlyWithChannelAndKey) {
  // The field online_setting is the input and online the expected answer, which is true only when
  // the build is also configured. With both channel and key, a false setting gives configured true
  // and online false; with the key alone, a true setting still gives false for both.
  struct Row {
    const char* channel;
    const char* key;
    bool online_setting;
    bool configured;
    bool online;
  };
  const Row rows[] = {
      {"", "", true, false, false},       {kChannel, "", true, false, false},
      {"", kKey, true, false, false},     {"", kKey, false, false, false},
      {kChannel, kKey, true, true, true}, {kChannel, kKey, false, true, false},
  };
  for (const Row& row : rows) {
    // Settings are handed over when a runtime is created, so each row needs a new one.
    use_settings(settings(row.channel, row.key, row.online_setting));
    auto got = data("core_update_status", "null");
    ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
    // The version is the capabilities' (0.5.0), not the program's (0.4.20).
    EXPECT_EQ(got.answer->json, std::string(R"({"api_version":1,"data":{"version":"0.5.0",)") +
                                    R"("build_id":")" + this_build_id() + R"(","configured":)" +
                                    (row.configured ? "true" : "false") + R"(,"online":)" +
                                    (row.online ? "true" : "false") +
                                    R"(,"recovery":null},"t_service_ms":0.0})")
        << row.channel << " | " << row.key << " | " << row.online_setting;
  }
}

TEST_F(CoreStatusCommandTest, ItReadsNoReceiptAndWaitsForNoStep) {
  use_settings(settings(kChannel, kKey, true));
  // This text cannot be parsed as a receipt, yet the status must still resolve with a null
  // recovery.
  std::ofstream(active(), std::ios::binary) << "not a receipt";
  // The step stays held until the test ends, so a status that queued for it would never be
  // answered.
  auto step = runtime_handle_->begin_step(vorlane_model::import::CancelToken());
  ASSERT_TRUE(step);
  auto got = data("core_update_status", "null");
  ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
  EXPECT_TRUE(got.value()["data"]["recovery"].is_null());
  EXPECT_EQ(got.value()["data"]["configured"], true);
}

TEST_F(CoreStatusCommandTest, TheVersionAndTheDataAreJudgedFirst) {
  EXPECT_EQ(request("core_update_status", R"({"api_version":2,"data":null})").code(),
            "unsupported_api_version");
  EXPECT_EQ(request("core_update_status", R"({"api_version":2,"data":null})").value()["message"],
            "Версия API не поддерживается");
  // Data of the wrong shape is answered with a plain string, not with an object holding a code and
  // a message.
  EXPECT_TRUE(data("core_update_status", "1").value().is_string());
}

// The testing hooks refuse with a runtime as well, and touch nothing.
TEST_F(CoreStatusCommandTest, TheTestingHooksAreRefusedWithARuntime) {
  use_settings(settings(kChannel, kKey, false));
  for (const char* hook : {"validation_core_files", "validation_core_plan"}) {
    // The unknown key "extra" does not matter: the arguments are accepted and the hook is then
    // refused.
    auto got = data(hook, R"({"candidate":"c.json","previous":"p.json","extra":1})");
    EXPECT_EQ(got.code(), "validation_disabled") << hook;
    EXPECT_EQ(got.value()["message"], "Недоступно в обычной сборке") << hook;
    EXPECT_EQ(data(hook, R"(["c.json","p.json"])").code(), "validation_disabled") << hook;
    EXPECT_EQ(request(hook, R"({"api_version":2,"data":["c","p"]})").code(),
              "unsupported_api_version")
        << hook;
    // With "previous" missing the arguments fail to decode, and that answer comes before the
    // refusal.
    EXPECT_TRUE(data(hook, R"({"candidate":"c.json"})").value().is_string()) << hook;
  }
  EXPECT_TRUE(std::filesystem::is_empty(runtime_handle_->recovery_folder()));
}

}  // namespace
}  // namespace vorlane_desktop::core_update_runtime
