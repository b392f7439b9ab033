// Link downloads against the loopback test servers (plain and TLS with a
// test CA): the redirect rule with its local-host mend, the saved name, the
// progress, the size limit, closing the panel and a full disk.
#include "vorlane_desktop/import_sources/link_download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::import_sources {
namespace {

namespace url = vorlane_model::url;
using namespace std::chrono_literals;
using vorlane_http::testing::ScriptedAnswer;
using vorlane_http::testing::TestServer;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

// Fills the body with a fixed pattern, so a saved file can be compared byte for byte. Index 1
// gives 7919 >> 3 = 989, stored as the low byte 221. The pattern repeats every 2,048 bytes.
std::string bytes(std::size_t count) {
  std::string text(count, '\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>((i * 7919) >> 3);
  return text;
}

// Reads the raw bytes without skipping whitespace. A file that cannot be opened reads as an empty
// string, so compare against a body that is not empty.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Walks subfolders and lists folders as well as files, so an empty "download" folder left behind
// counts too. The order is whatever the directory iterator gives.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.push_back(std::filesystem::relative(entry.path(), folder).string());
  return names;
}

// Each test gets its own pair of servers and its own workspace, while the certificates are shared
// by the suite. download() passes the fixture's flag, token and options to download_link and
// records the progress that the tests read afterwards.
class LinkDownloadTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The certificates sit behind a static pointer because gtest builds a
  // new fixture object for each test; TearDownTestSuite deletes them.
  static void SetUpTestSuite() {
    auto made = vorlane_http::testing::make_test_certificates();
    ASSERT_TRUE(made) << made.error();
    certificates_ = new vorlane_http::testing::TestCertificates(std::move(*made));
  }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }
  // Fresh servers for each test keep scripted answers and the list of received requests from
  // carrying over.
  void SetUp() override {
    auto tls = TestServer::start_tls(*certificates_);
    ASSERT_TRUE(tls) << tls.error();
    tls_ = std::move(*tls);
    auto plain = TestServer::start_plain();
    ASSERT_TRUE(plain) << plain.error();
    plain_ = std::move(*plain);
    options_.test_ca_pem = certificates_->ca_pem;
    // Public-looking names, and "localhost", all answered by the loopback
    // servers.
    for (const char* name : {"public.example", "other.example", "localhost"})
      for (const auto* server : {tls_.get(), plain_.get()})
        options_.test_resolve.push_back(std::string(name) + ":" + port(*server) + ":127.0.0.1");
  }

  // Takes the port from the server's own URL; value() throws if that URL carries none.
  static std::string port(const TestServer& server) {
    return std::to_string(url::parse(server.url("/"))->port.value());
  }
  // The plain server's address under another host name.
  std::string plain_as(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + port(*plain_) + path;
  }

  // Clears the old progress, so progress_ describes the latest call only. closed_ and stop_ are
  // not reset, and a test that has closed the panel must renew both before downloading again.
  // EXPECT is used because ASSERT cannot stand in a function that returns a value.
  Result<std::filesystem::path> download(const std::string& link) {
    progress_.clear();
    auto parsed = url::parse(link);
    EXPECT_TRUE(parsed) << link;
    const ProgressSink sink = [this](const DownloadProgress& now) {
      progress_.push_back(now);
      if (close_after_ && now.completed >= *close_after_) {
        // The flag is set before the token is cancelled, so code woken by the token already finds
        // closed_ true.
        closed_.store(true, std::memory_order_release);
        stop_.cancel();
      }
    };
    return download_link(*parsed, workspace_.path(), sink, closed_, stop_, options_);
  }
  // Checks the whole workspace, so anything an earlier successful download saved must be removed
  // before this is called.
  void expect_refused(const std::string& link, const std::string& code) {
    auto saved = download(link);
    ASSERT_FALSE(saved) << link;
    EXPECT_EQ(saved.error().code, code) << link << ": " << saved.error();
    EXPECT_TRUE(names_in(workspace_.path()).empty()) << link << " left a file or folder";
  }

  static vorlane_http::testing::TestCertificates* certificates_;
  std::unique_ptr<TestServer> tls_;
  std::unique_ptr<TestServer> plain_;
  vorlane_testing::TestFolder workspace_;
  DownloadOptions options_;
  std::vector<DownloadProgress> progress_;
  std::atomic<bool> closed_{false};
  CancelToken stop_;
  // Completed byte count at which the progress sink closes the panel; unset means the sink never
  // closes it.
  std::optional<std::uint64_t> close_after_;
};

vorlane_http::testing::TestCertificates* LinkDownloadTest::certificates_ = nullptr;

TEST_F(LinkDownloadTest, SavesTheBodyUnderItsNameReportingEveryPiece) {
  const std::string body = bytes(300'000);
  // The server sees the path decoded.
  tls_->answer("/files/big one.zip", {.body = body});
  auto saved = download(tls_->url("/files/big%20one.zip"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, workspace_.path() / "download" / "big one.zip");
  EXPECT_EQ(file_text(*saved), body);
  // The first report has 0 bytes and the last has 300,000, so three or more prove at least one
  // report from the middle of the body.
  ASSERT_GE(progress_.size(), 3u);
  EXPECT_EQ(progress_.front(), (DownloadProgress{"big one.zip", 0, 300'000}));
  EXPECT_EQ(progress_.back(), (DownloadProgress{"big one.zip", 300'000, 300'000}));
  for (std::size_t i = 1; i < progress_.size(); ++i)
    EXPECT_GT(progress_[i].completed, progress_[i - 1].completed);

  // Without a declared length the total stays unknown; the server's name wins.
  plain_->answer(
      "/get",
      {.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''%D1%81%D0%BB.dsl"}},
       .body = "chunks",
       .chunked = true});
  std::filesystem::remove_all(workspace_.path() / "download");
  saved = download(plain_->url("/get"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->filename(), "сл.dsl");
  // "chunks" is 6 bytes long. With chunked sending no length is declared, so the total is nullopt
  // even in the last report.
  EXPECT_EQ(progress_.back(), (DownloadProgress{"сл.dsl", 6, std::nullopt}));
}

// Tries a parent path in plain form, the same path with its slashes percent-encoded, an absolute
// path and a bare "..". In each case the name must come from the link's last segment, linked.zip.
TEST_F(LinkDownloadTest, AHostileDispositionNameFallsBackToTheLink) {
  for (const char* hostile :
       {"attachment; filename=\"../../escape.zip\"",
        "attachment; filename*=UTF-8''..%2F..%2Fescape.zip",
        "attachment; filename=\"/etc/cron.d/x\"", "attachment; filename=\"..\""}) {
    SCOPED_TRACE(hostile);
    tls_->answer("/d/linked.zip", {.headers = {{"Content-Disposition", hostile}}, .body = "z"});
    std::filesystem::remove_all(workspace_.path() / "download");
    auto saved = download(tls_->url("/d/linked.zip"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, workspace_.path() / "download" / "linked.zip");
  }
  // From workspace/download, "../../escape.zip" would land beside the workspace folder, which is
  // why the parent is checked.
  EXPECT_FALSE(std::filesystem::exists(workspace_.path().parent_path() / "escape.zip"));
}

TEST_F(LinkDownloadTest, RedirectsFollowTheRuleAndNeverReachALocalHostUnlessTheLinkNamedOne) {
  plain_->answer("/plain", {.body = "plain"});
  // Builds the chain hop0 to hop5. Starting at /four the redirects lead to hop2, hop3, hop4 and
  // hop5, four in all, and the body arrives. Starting at /hop0, the step from hop4 to hop5 is the
  // fifth.
  for (int hop = 0; hop < 5; ++hop)
    plain_->answer("/hop" + std::to_string(hop),
                   ScriptedAnswer::redirect(302, "/hop" + std::to_string(hop + 1)));
  plain_->answer("/hop5", {.body = "five"});
  plain_->answer("/four", ScriptedAnswer::redirect(301, "/hop2"));
  plain_->answer("/to-ip", ScriptedAnswer::redirect(302, plain_->url("/plain")));
  plain_->answer("/to-localhost", ScriptedAnswer::redirect(307, plain_as("localhost", "/plain")));
  plain_->answer("/to-name", ScriptedAnswer::redirect(308, plain_as("other.example", "/plain")));
  // The target host is loopback, which a loopback link may be redirected to, so the refusal here
  // rests on the user and password in the address.
  plain_->answer("/to-credentials",
                 ScriptedAnswer::redirect(302, "http://u:p@127.0.0.1:" + port(*plain_) + "/plain"));
  tls_->answer("/to-http", ScriptedAnswer::redirect(302, plain_->url("/plain")));
  tls_->answer("/to-tls", ScriptedAnswer::redirect(302, "/tls"));
  tls_->answer("/tls", {.body = "tls"});
  struct Case {
    std::string link;
    std::string body;  // empty: refused with download_failed
  };
  const Case cases[] = {
      // The link names loopback itself, so loopback targets are followed.
      {plain_->url("/four"), "five"},  // four redirects
      {plain_->url("/hop0"), ""},      // the fifth is refused
      {plain_->url("/to-localhost"), "plain"},
      {plain_->url("/to-credentials"), ""},
      {tls_->url("/to-tls"), "tls"},
      {tls_->url("/to-http"), ""},  // https never falls back to http
      // A public name: no redirect may lead to this machine, whether by its
      // address, by "localhost" or by another name resolving there.
      {plain_as("public.example", "/to-ip"), ""},
      {plain_as("public.example", "/to-localhost"), ""},
      {plain_as("public.example", "/to-name"), ""},
      {plain_as("public.example", "/four"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    std::filesystem::remove_all(workspace_.path() / "download");
    // The server's list grows over all cases, and the allowed /to-localhost case does request
    // /plain. Only requests after this mark belong to the current case.
    const std::size_t plain_before = plain_->received().size();
    auto saved = download(c.link);
    if (!c.body.empty()) {
      EXPECT_TRUE(saved) << saved.error();
      if (saved) {
        EXPECT_EQ(file_text(*saved), c.body);
      }
      continue;
    }
    if (saved) {
      // Records the failure and moves on, so one wrong case does not hide the results of those
      // after it.
      ADD_FAILURE() << "followed to " << *saved;
      continue;
    }
    EXPECT_EQ(saved.error().code, "download_failed");
    EXPECT_EQ(saved.error().message, "Не удалось скачать словарь");
    EXPECT_TRUE(names_in(workspace_.path()).empty());
    for (std::size_t i = plain_before; i < plain_->received().size(); ++i)
      EXPECT_NE(plain_->received()[i].path, "/plain") << "a refused target was requested";
  }
}

TEST_F(LinkDownloadTest, FailingStatusesAndDeclaredOversizeLeaveNothing) {
  tls_->answer("/gone", {.status = 404, .body = "not here"});
  expect_refused(tls_->url("/gone"), "download_failed");
  tls_->answer("/broken", {.status = 503});
  expect_refused(tls_->url("/broken"), "download_failed");
  // Relies on nothing listening on port 1 of this machine, so the connection itself fails and no
  // HTTP status arrives.
  expect_refused("http://127.0.0.1:1/nothing.zip", "download_failed");
  // 32 GiB and one byte declared: refused before any file is made.
  tls_->answer("/huge.zip", {.body = "x", .declared_length = 34'359'738'369});
  expect_refused(tls_->url("/huge.zip"), "archive_limit");
  // download() cleared the list at its start, so an empty list means the refusal came before the
  // first report.
  EXPECT_TRUE(progress_.empty());
}

// The limit is inclusive: 100,000 bytes pass and 100,001 fail. The exact body is sent chunked, so
// it passes on the count of received bytes, with no declared length to go by.
TEST_F(LinkDownloadTest, TheLimitHoldsForDeclaredAndReceivedBytes) {
  options_.max_bytes = 100'000;
  tls_->answer("/exact.zip", {.body = bytes(100'000), .chunked = true});
  auto saved = download(tls_->url("/exact.zip"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(std::filesystem::file_size(*saved), 100'000u);
  std::filesystem::remove_all(workspace_.path() / "download");

  tls_->answer("/declared.zip", {.body = bytes(100'001)});
  expect_refused(tls_->url("/declared.zip"), "archive_limit");
  EXPECT_TRUE(progress_.empty()) << "no file was made";
  // Undeclared, the piece that crosses the limit fails and the file goes.
  tls_->answer("/grows.zip", {.body = bytes(100'001), .chunked = true});
  expect_refused(tls_->url("/grows.zip"), "archive_limit");
  // Some progress was reported before the refusal, unlike the declared case, which shows that the
  // limit was met while receiving.
  EXPECT_FALSE(progress_.empty());
}

TEST_F(LinkDownloadTest, ClosingThePanelMidBodyLeavesNoFile) {
  tls_->answer("/slow.zip", {.body = bytes(400'000), .piece_pause = 5ms});
  // The opening report of 0 bytes does not reach this mark; the first report with any bytes does.
  // The pause between pieces keeps the rest of the body outstanding at that moment.
  close_after_ = 1;
  expect_refused(tls_->url("/slow.zip"), "module_session_closed");
  EXPECT_LT(progress_.back().completed, 400'000u);

  // A server that has stopped sending: the stop token ends the wait.
  tls_->answer("/stalled.zip", {.body = bytes(100'000), .stall_after = 1'000, .stall = 60s});
  closed_.store(false);
  // A cancelled token would end the next download at once, so it is replaced, and the flag and the
  // close mark are reset with it.
  stop_ = CancelToken();
  close_after_.reset();
  // Closes from another thread, since no further progress report would come to do it during the
  // stall. The jthread joins when the test body ends, before the fixture members it uses are
  // destroyed.
  std::jthread closer([this] {
    std::this_thread::sleep_for(300ms);
    closed_.store(true, std::memory_order_release);
    stop_.cancel();
  });
  expect_refused(tls_->url("/stalled.zip"), "module_session_closed");
}

TEST_F(LinkDownloadTest, AFullDiskOrAnyFailedFileCallLeavesNoFile) {
  tls_->answer("/full.zip", {.body = bytes(300'000)});
  {
    vorlane_testing::FaultFileSystem full;
    // The limit lies inside the 300,000-byte body, so the disk fills after part of the file has
    // been written.
    full.fail_writes_after(100'000);
    vorlane_model::fs::ScopedFileSystem installed(full);
    expect_refused(tls_->url("/full.zip"), "disk_full");
  }
  // Learn how many file calls a download makes, then fail each in turn.
  std::size_t calls = 0;
  {
    // With no fault set, this file system only counts the calls. It is declared before the scoped
    // installer, so it outlives its own installation.
    vorlane_testing::FaultFileSystem counting;
    vorlane_model::fs::ScopedFileSystem installed(counting);
    ASSERT_TRUE(download(tls_->url("/full.zip")));
    calls = counting.calls();
  }
  std::filesystem::remove_all(workspace_.path() / "download");
  ASSERT_GT(calls, 3u);
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(nth);
    vorlane_testing::FaultFileSystem failing;
    failing.fail_call(nth, EIO);
    vorlane_model::fs::ScopedFileSystem installed(failing);
    auto saved = download(tls_->url("/full.zip"));
    // The number of file calls depends on how the network splits the body. A run with fewer calls
    // may never reach the nth one; it must then succeed, and its file is removed so the next round
    // starts empty.
    if (failing.injected_failures() == 0) {
      // The body came in fewer pieces this time.
      ASSERT_TRUE(saved) << saved.error();
      std::filesystem::remove_all(workspace_.path() / "download");
      continue;
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(names_in(workspace_.path()).empty());
  }
}

}  // namespace
}  // namespace vorlane_desktop::import_sources
