/*
 * Exercises the download of a catalog or signature file against a local TLS server that plays
 * scripted answers. A test sets an answer for a path, fetches it through a client that accepts the
 * test authority, and compares the body or the error code and message. The cases cover size
 * limits, statuses, address rules, broken transfers and cancellation. Server and client are new
 * for each test, so scripted paths and the log of received requests do not mix, while the
 * certificates are shared by the whole run.
 */
#include "vorlane_modules/catalog/fetch_small.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_modules/catalog/catalog_limits.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_modules::catalog {
namespace {

using namespace std::chrono_literals;
using vorlane_http::testing::ScriptedAnswer;
using vorlane_http::testing::TestServer;
using vorlane_model::import::CancelToken;
using vorlane_testing::expect_refusal;

constexpr std::string_view kFailed = "module_catalog_download_failed";
constexpr std::string_view kNoFile = "Сервер не вернул каталог или подпись";
constexpr std::string_view kOversize = "module_catalog_oversize";
constexpr std::string_view kOversizeMessage = "Каталог или подпись превышают допустимый размер";
constexpr std::string_view kUrlInvalid = "module_catalog_url_invalid";

// Fills the body with a fixed pattern, so that lost or misplaced bytes show up in a comparison.
// Position 1 gives 7919 >> 3 = 989, stored as its low eight bits, 221. Position 0 gives a zero
// byte, which code treating the body as a C string would trip over.
std::string bytes(std::size_t count) {
  std::string text(count, '\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>((i * 7919) >> 3);
  return text;
}

// One authority for the whole run: making it is the slow part.
const vorlane_http::testing::TestCertificates& certificates() {
  // A function-local static is initialised on the first call and lives until the program ends, so
  // the returned reference stays valid for every test.
  static const auto made = vorlane_http::testing::make_test_certificates();
  if (!made) std::abort();
  return *made;
}

class FetchSmallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps gtest from running the test body, so the tests may
    // dereference server and client without checking them.
    auto started = TestServer::start_tls(certificates());
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    vorlane_http::ClientOptions options;
    // The server's certificate comes from the test authority, which the client has to be told
    // about to verify it.
    options.test_ca_pem = certificates().ca_pem;
    auto client = vorlane_http::Client::create(std::move(options));
    ASSERT_TRUE(client) << client.error();
    client_.emplace(std::move(*client));
  }
  auto fetch(std::string_view path, std::size_t limit, const CancelToken& cancel = {}) {
    return fetch_small(*client_, server_->url(path), limit, cancel);
  }

  // Held by pointer so that a test can stop the server with reset() while the client lives on.
  std::unique_ptr<TestServer> server_;
  // Optional because the client comes from a factory that can fail, and so it is filled in SetUp
  // and not in a constructor.
  std::optional<vorlane_http::Client> client_;
};

struct LimitCase {
  std::string_view name;
  ScriptedAnswer answer;
  std::size_t limit;
  std::string_view code;  // empty: the body comes back whole
};

ScriptedAnswer body_of(std::size_t size, bool chunked = false) {
  ScriptedAnswer answer;
  answer.body = bytes(size);
  answer.chunked = chunked;
  return answer;
}

TEST_F(FetchSmallTest, LimitsOnBothSides) {
  // Only 10 bytes are in the body but 4097 are announced, so the announced length must cause the
  // refusal: the bytes themselves would fit.
  auto declared_over = body_of(10);
  declared_over.declared_length = 4097;
  // A chunked answer has no length up front, so its limit can only be enforced while the body
  // arrives: 4096 bytes pass and 4097 do not.
  const std::vector<LimitCase> cases = {
      {"signature file at the limit", body_of(4096), kMaxCatalogSignatureBytes, ""},
      {"signature file one byte over", body_of(4097), kMaxCatalogSignatureBytes, kOversize},
      {"chunked body at the limit", body_of(4096, true), 4096, ""},
      {"chunked body one byte over", body_of(4097, true), 4096, kOversize},
      {"declared length over the limit", declared_over, 4096, kOversize},
      {"catalog at the limit", body_of(kMaxCatalogBytes, true), kMaxCatalogBytes, ""},
      {"catalog one byte over", body_of(kMaxCatalogBytes + 1, true), kMaxCatalogBytes, kOversize},
      {"empty body", body_of(0), 4096, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto path = "/limit/" + std::to_string(i);
    server_->answer(path, cases[i].answer);
    auto fetched = fetch(path, cases[i].limit);
    expect_refusal(fetched, cases[i].code, cases[i].code.empty() ? "" : kOversizeMessage,
                   cases[i].name);
    // A body silently cut at the limit would still count as accepted above, so the bytes are
    // compared too.
    if (fetched) {
      EXPECT_EQ(*fetched, cases[i].answer.body) << cases[i].name;
    }
  }
}

struct StatusCase {
  ScriptedAnswer answer;
  std::string_view code;  // empty: accepted
};

TEST_F(FetchSmallTest, OnlySuccessStatusesGiveTheFile) {
  // A 204 answer has no body under HTTP, yet it counts as success and gives an empty file.
  ScriptedAnswer no_content;
  no_content.status = 204;
  ScriptedAnswer not_found = body_of(10);
  not_found.status = 404;
  ScriptedAnswer server_error = body_of(10);
  server_error.status = 500;
  // 299 is the last code of the success class, which shows that the whole class is accepted and
  // not just 200.
  ScriptedAnswer last_success_status = body_of(10);
  last_success_status.status = 299;
  const std::vector<StatusCase> cases = {
      {body_of(10), ""},
      {no_content, ""},
      {last_success_status, ""},
      // The caller's client follows no redirects; a redirect is not the file.
      {ScriptedAnswer::redirect(301, "/elsewhere"), kFailed},
      {ScriptedAnswer::redirect(302, "/elsewhere"), kFailed},
      {ScriptedAnswer::redirect(308, "/elsewhere"), kFailed},
      {not_found, kFailed},
      {server_error, kFailed},
  };
  // The redirect target does answer, so a client that followed the redirect would return these 10
  // bytes and fail the row.
  server_->answer("/elsewhere", body_of(10));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto path = "/status/" + std::to_string(i);
    server_->answer(path, cases[i].answer);
    auto fetched = fetch(path, 4096);
    const auto name = "status " + std::to_string(cases[i].answer.status);
    expect_refusal(fetched, cases[i].code, cases[i].code.empty() ? "" : kNoFile, name);
    if (fetched) {
      EXPECT_EQ(*fetched, cases[i].answer.body) << name;
    }
  }
}

TEST_F(FetchSmallTest, AddressRefusedBeforeAnyRequest) {
  // Text that does not parse as an absolute address gets the first message. A well-formed address
  // with plain http, user info or a fragment gets the second.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"not a url", "Некорректный адрес каталога"},
      {"", "Некорректный адрес каталога"},
      {"http://127.0.0.1/catalog.json", "Укажите прямой HTTPS-адрес каталога и подписи"},
      {"https://me@127.0.0.1/catalog.json", "Укажите прямой HTTPS-адрес каталога и подписи"},
      {"https://:pw@127.0.0.1/catalog.json", "Укажите прямой HTTPS-адрес каталога и подписи"},
      {"https://127.0.0.1/catalog.json#top", "Укажите прямой HTTPS-адрес каталога и подписи"},
  };
  for (const auto& [address, message] : cases) {
    expect_refusal(fetch_small(*client_, address, 4096, {}), kUrlInvalid, message, address);
  }
  EXPECT_TRUE(server_->received().empty());
}

TEST_F(FetchSmallTest, UpperCaseSchemeIsAccepted) {
  server_->answer("/catalog.json", body_of(10));
  auto address = server_->url("/catalog.json");
  // Overwrites just the five letters of "https", so host and port still lead to the test server.
  // URL schemes are case-insensitive.
  address.replace(0, 5, "HTTPS");
  auto fetched = fetch_small(*client_, address, 4096, {});
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(*fetched, bytes(10));
}

TEST_F(FetchSmallTest, TransferCutShortIsReported) {
  // 1000 of 3000 announced bytes are sent. Both numbers are below the limit of 4096, so the size
  // check cannot be what refuses it.
  auto cut = body_of(1000);
  cut.declared_length = 3000;
  server_->answer("/cut", cut);
  expect_refusal(fetch("/cut", 4096), kFailed, "Передача каталога прервана", "cut short");
}

TEST_F(FetchSmallTest, NoServerIsADownloadFailure) {
  // The address must be read first, because reset() destroys the server that knows it.
  const auto address = server_->url("/catalog.json");
  server_.reset();
  expect_refusal(fetch_small(*client_, address, 4096, {}), kFailed,
                 "Не удалось скачать каталог или подпись", "no server");
}

TEST_F(FetchSmallTest, CancelledTokenStopsBeforeTheRequest) {
  server_->answer("/catalog.json", body_of(10));
  CancelToken cancel;
  cancel.cancel();
  expect_refusal(fetch("/catalog.json", 4096, cancel), "cancelled", "Операция отменена", "before");
  // The path has an answer ready, so an empty log shows that the token stopped the fetch before a
  // request arrived.
  EXPECT_TRUE(server_->received().empty());
}

TEST_F(FetchSmallTest, CancelDuringTheBodyGivesTheTokensError) {
  // The answer stalls for 30 s before its 100,000 bytes are through, so the cancel after 200 ms
  // falls into the transfer.
  auto stalled = body_of(100'000);
  stalled.stall_after = 100;
  stalled.stall = 30s;
  server_->answer("/stall", stalled);
  CancelToken cancel;
  // The thread captures a copy of the token, so the test relies on copies sharing one cancelled
  // state.
  std::thread canceller([cancel] {
    std::this_thread::sleep_for(200ms);
    cancel.cancel();
  });
  // The catalog limit is used here because 100,000 bytes would be refused for size under the 4096
  // of the other tests.
  auto fetched = fetch("/stall", kMaxCatalogBytes, cancel);
  // Joined before the result is checked: destroying a std::thread that is still joinable ends the
  // program.
  canceller.join();
  expect_refusal(fetched, "cancelled", "Операция отменена", "during the body");
}

}  // namespace
}  // namespace vorlane_modules::catalog
