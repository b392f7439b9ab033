/*
 * Checks how the newest release is found online, with a real TLS client and server on the
 * loopback. A check reads latest.json, compares its version with the running build, and only for a
 * newer one fetches the descriptor and its signature. The tests publish these texts, replace one
 * at a time with a wrong, oversized or slow answer, and look at the error and often at the number
 * of requests. The server keeps counting through a test, so such numbers are compared with a count
 * taken just before.
 */
#include "vorlane_desktop/core_updates/channel_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core_release_fixture.hpp"
#include "vorlane_desktop/core_updates/release_channel.hpp"
#include "vorlane_http_testing/test_server.hpp"

namespace vorlane_desktop::core_updates::testing {
namespace {

using namespace std::chrono_literals;
using vorlane_http::testing::ScriptedAnswer;
using vorlane_http::testing::TestServer;

constexpr const char* kChannel = "/Vorlane/core/qa/";
// The answer both to a redirect and to a missing file: whatever the status, the file was not
// delivered.
constexpr const char* kUnavailable = "Файл обновления Основы недоступен";

// A release channel on the loopback TLS server, and a module root whose
// running build is 0.4.20 for this build's target.
class ChannelCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The certificates come first: the server is started with them, and check() gives their CA to
    // the client, which could not trust the server otherwise.
    certificates_ = vorlane_http::testing::make_test_certificates().value();
    server_ = TestServer::start_tls(certificates_).value();
  }

  [[nodiscard]] std::string base() const { return server_->url(kChannel); }

  // For 0.5.0 this gives /Vorlane/core/qa/0.5.0/Vorlane-QA-0.5.0- followed by the target's suffix
  // and .json. It has to match the address that the check builds itself.
  static std::string descriptor_path(std::string_view version) {
    const std::string text(version);
    return std::string(kChannel) + text + "/Vorlane-QA-" + text + "-" +
           std::string(channel_suffix(kCoreTarget).value()) + ".json";
  }

  void publish_latest(std::string body) {
    server_->answer(std::string(kChannel) + "latest.json", {.body = std::move(body)});
  }

  // The descriptor `value` signed, under the folder of `version`.
  void publish(std::string_view version, const Value& value) {
    // Signed from the dumped text, and the same bytes are served, so the signature fits what the
    // client receives.
    const auto release = signed_core(value.dump());
    server_->answer(descriptor_path(version), {.body = release.bytes});
    server_->answer(descriptor_path(version) + ".sig", {.body = release.signature});
  }

  // Makes a new client for each call, so a test can choose the time allowed for one request and,
  // apart from it, the deadline for the whole check.
  [[nodiscard]] vorlane_model::error::Result<std::optional<ChannelRelease>> check(
      std::chrono::milliseconds time_out = 5s, std::chrono::milliseconds deadline = 10s) const {
    auto client = core_client(time_out, certificates_.ca_pem);
    if (!client) return std::unexpected(client.error());
    return latest_online(*client, base(), trust_.manager(), deadline);
  }

  [[nodiscard]] std::size_t requests() const { return server_->received().size(); }

  vorlane_http::testing::TestCertificates certificates_;
  std::unique_ptr<TestServer> server_;
  ReleaseTrust trust_;
};

TEST_F(ChannelCheckTest, ANewerReleaseIsFetchedVerifiedAndAccepted) {
  publish_latest(R"({"version":"0.5.0","notes":"ignored"})");
  publish("0.5.0", descriptor_value("0.5.0"));
  const auto found = check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->descriptor.version.text(), "0.5.0");
  EXPECT_EQ((*found)->release, signed_core(descriptor_value("0.5.0").dump()));
  // latest.json, the descriptor and its signature.
  EXPECT_EQ(requests(), 3U);
}

// Rollback and freeze: the same or an older version is no update, and
// nothing more is asked for.
TEST_F(ChannelCheckTest, TheSameOrAnOlderLatestAsksForNothingMore) {
  // Equal, lower, and a pre-release, which semantic versioning orders below 0.4.20 itself.
  for (const char* version : {"0.4.20", "0.4.19", "0.4.20-rc.1"}) {
    SCOPED_TRACE(version);
    const auto before = requests();
    publish_latest(std::string(R"({"version":")") + version + "\"}");
    // A valid signed descriptor is there to be fetched, so it is the version alone that stops the
    // check.
    publish(version, descriptor_value(version));
    const auto found = check();
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
    // Only latest.json was asked for.
    EXPECT_EQ(requests(), before + 1);
  }
}

// Mix-and-match: latest.json names a version whose signed descriptor
// describes another one.
TEST_F(ChannelCheckTest, LatestMustNameTheSignedDescriptorsVersion) {
  publish_latest(R"({"version":"0.5.1"})");
  publish("0.5.1", descriptor_value("0.5.0"));
  expect_error(check().error(), "core_metadata_mismatch",
               "Версия канала QA расходится с подписанным descriptor");
}

TEST_F(ChannelCheckTest, WhatTheChannelRefuses) {
  std::string padded = R"({"version":"0.5.0"})";
  // One byte above the limit. The padding is blanks, which JSON allows, so only the size is wrong
  // with this text.
  padded.resize(kMaxLatestBytes + 1, ' ');
  publish_latest(padded);
  expect_error(check().error(), "core_file_oversize", "Файл Core превышает разрешённый размер");

  // Two numbers are no complete version.
  publish_latest(R"({"version":"0.5"})");
  expect_error(check().error(), "invalid_data");

  // A redirect is the answer, never followed.
  server_->answer(std::string(kChannel) + "latest.json",
                  ScriptedAnswer::redirect(302, server_->url("/elsewhere.json")));
  server_->answer("/elsewhere.json", {.body = R"({"version":"0.5.0"})"});
  const auto before = requests();
  expect_error(check().error(), "core_check_failed", kUnavailable);
  // One request, so the address in the redirect was not visited although a good answer waits
  // there.
  EXPECT_EQ(requests(), before + 1);

  publish_latest(R"({"version":"0.5.0"})");
  expect_error(check().error(), "core_check_failed", kUnavailable);  // no descriptor: 404
}

TEST_F(ChannelCheckTest, OversizeIsRefusedByTheDeclaredLengthAndByTheBytes) {
  publish_latest(R"({"version":"0.5.0"})");
  publish("0.5.0", descriptor_value("0.5.0"));
  const auto signature = descriptor_path("0.5.0") + ".sig";
  // The body has only 10 bytes, so the refusal rests on the declared 4097, one above the
  // signature's limit of 4096.
  server_->answer(signature, {.body = std::string(10, 's'), .declared_length = 4097});
  expect_error(check().error(), "core_file_oversize");
  // Chunked, so no length is announced. The limit is passed by the bytes alone, in the fifth
  // piece: four make 4000 and the last adds 97.
  server_->answer(signature,
                  {.body = std::string(4097, 's'), .chunked = true, .piece_bytes = 1000});
  expect_error(check().error(), "core_file_oversize");
  // A length above the body it sends: the transfer fails.
  server_->answer(signature, {.body = std::string(100, 's'), .declared_length = 200});
  expect_error(check().error(), "core_check_failed", "Не удалось загрузить файл обновления Основы");
}

TEST_F(ChannelCheckTest, TimeOuts) {
  publish_latest(R"({"version":"0.5.0"})");
  publish("0.5.0", descriptor_value("0.5.0"));
  // A request's own time-out.
  server_->answer(descriptor_path("0.5.0"), {.body = "{}", .head_pause = 3s});
  // The server holds back its answer for 3 s, ten times what the request is allowed.
  expect_error(check(300ms).error(), "core_download_timeout",
               "Истекло время загрузки файла Основы");
  // Slow retrieval: a trickle that each request would allow, past the
  // whole check's deadline.
  server_->answer(descriptor_path("0.5.0"),
                  {.body = std::string(40, ' ') + "{}", .piece_bytes = 1, .piece_pause = 50ms});
  // 42 bytes at 50 ms each take about two seconds: well within the 5 s of a request, far past the
  // 400 ms of the check.
  expect_error(check(5s, 400ms).error(), "core_check_failed",
               "Истекло время проверки обновлений Основы");
}

}  // namespace
}  // namespace vorlane_desktop::core_updates::testing
