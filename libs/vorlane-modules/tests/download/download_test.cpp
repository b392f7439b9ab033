// Package transfers over loopback TLS: reuse of the cache, the size and hash
// checks, redirects, cancellation and progress.
#include <chrono>
#include <functional>
#include <thread>

#include "download_fixture.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"

namespace vorlane_modules::download::testing {
namespace {

using http_testing::ScriptedAnswer;
using http_testing::TestServer;

TEST_F(DownloadFixture, DownloadsIntoCacheAndReportsProgress) {
  std::string body = package_body(50);
  server->answer("/pkg", ScriptedAnswer{.body = body, .piece_bytes = 10});
  CatalogEntry entry = entry_for(body, server->url("/pkg"));
  auto path = fetch(entry);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, cache_file(entry));
  EXPECT_EQ(read_file(*path), body);
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{cache_file(entry).filename()});
  // Below 100 bytes every chunk reports, and the end reports the full size.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_TRUE(std::ranges::is_sorted(reports));
  EXPECT_EQ(reports.back(), 50u);
  // The chunk that completes the body already reports 50, and the closing report repeats it, so
  // the last two values are equal.
  EXPECT_EQ(reports[reports.size() - 2], 50u);
}

TEST_F(DownloadFixture, ProgressOfALargerPackageComesEveryHundredth) {
  std::string body = package_body(1'000'000);
  server->answer("/pkg", ScriptedAnswer{.body = body, .piece_bytes = 4096});
  ASSERT_TRUE(fetch(entry_for(body, server->url("/pkg"))));
  ASSERT_GE(reports.size(), 2u);
  // Steps of at least 10,000 bytes fit at most 100 times into 1,000,000; with the closing report
  // that makes 101, and the bound leaves one to spare.
  EXPECT_LE(reports.size(), 102u);
  // Each report but the closing one is at least a hundredth past the last.
  std::uint64_t last = 0;
  // The loop stops before the closing report, which may repeat the total without a step of its
  // own. If the 4096-byte pieces arrive as sent, the running sums are 4096, 8192 and 12,288, so
  // the third is the first that may report.
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_GE(reports[i] - last, 10'000u) << i;
    last = reports[i];
  }
  EXPECT_EQ(reports.back(), body.size());
}

TEST_F(DownloadFixture, ReusesVerifiedCachedFileWithoutRequest) {
  std::string body = package_body(300);
  CatalogEntry entry = entry_for(body, server->url("/pkg"));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before fetch looks at it.
  std::ofstream(cache_file(entry), std::ios::binary) << body;
  auto path = fetch(entry);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, cache_file(entry));
  // No answer is scripted in this test, and the empty request list shows the cached file was
  // enough. Reuse also makes no progress report, not even a closing one.
  EXPECT_TRUE(server->received().empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(DownloadFixture, RefetchesCachedFileOfRightSizeButOtherHash) {
  std::string body = package_body(300);
  server->answer("/pkg", ScriptedAnswer{.body = body});
  CatalogEntry entry = entry_for(body, server->url("/pkg"));
  // The planted file has the expected 300 bytes, so a check of the size alone would accept it; the
  // hash has to be compared for the fetch to go out.
  std::ofstream(cache_file(entry), std::ios::binary) << std::string(300, 'x');
  auto path = fetch(entry);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(read_file(*path), body);
  EXPECT_EQ(server->received().size(), 1u);
}

TEST_F(DownloadFixture, ProgressFailureFailsTransfer) {
  std::string body = package_body(50);
  server->answer("/pkg", ScriptedAnswer{.body = body});
  auto refusing = [](std::uint64_t) -> vorlane_model::error::Result<void> {
    return vorlane_model::error::fail("io_error", "x");
  };
  // This calls download directly because fetch always passes the recording callback, which never
  // fails. The callback's own error code must come back unchanged.
  auto path = download(entry_for(body, server->url("/pkg")), context(), cancel, refusing);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, "io_error");
}

// One way a transfer is refused, with the exact code and message it must give. The arrange step
// runs just before its fetch, so a row may script the same path as an earlier row with a different
// answer.
struct Refusal {
  const char* name;
  // Scripts the server and returns the entry to fetch.
  std::function<CatalogEntry(TestServer&, const std::string& body)> arrange;
  const char* code;
  const char* message;
};

// The returned entry matches the body exactly. Callers that need a mismatch change the entry
// afterwards, which leaves the served bytes as they are.
CatalogEntry plain(TestServer& server, const std::string& body, ScriptedAnswer answer) {
  server.answer("/pkg", std::move(answer));
  return entry_for(body, server.url("/pkg"));
}

// Overrides the announced size but keeps the true hash, and scripts nothing on the server; a row
// that gets as far as a request has to script its own answer.
CatalogEntry announcing(TestServer& server, const std::string& body, std::uint64_t bytes) {
  CatalogEntry entry = entry_for(body, server.url("/pkg"));
  entry.archive_bytes = bytes;
  return entry;
}

CatalogEntry with_url(const std::string& body, std::string url) {
  return entry_for(body, url);
}

// /r<n> redirects to /r<n-1>, /r0 to the package.
CatalogEntry redirect_chain(TestServer& server, const std::string& body, int redirects) {
  server.answer("/pkg", ScriptedAnswer{.body = body});
  server.answer("/r0", ScriptedAnswer::redirect(302, server.url("/pkg")));
  for (int i = 1; i < redirects; ++i) {
    server.answer("/r" + std::to_string(i),
                  ScriptedAnswer::redirect(302, server.url("/r" + std::to_string(i - 1))));
  }
  // The chain starts at the highest number: for 5 redirects the entry names /r4, which leads
  // through /r3, /r2, /r1 and /r0 to /pkg, five hops in all.
  return entry_for(body, server.url("/r" + std::to_string(redirects - 1)));
}

const std::vector<Refusal>& refusals() {
  static const std::vector<Refusal> cases = {
      {"declared length above the entry",
       [](TestServer& s, const std::string& b) {
         // With a 4000-byte body the head declares 4001 while the entry says 4000, so the mismatch
         // is visible before any body byte is read.
         return plain(s, b, {.body = b, .declared_length = b.size() + 1});
       },
       "module_size_mismatch", "Размер ответа не соответствует каталогу"},
      {"body one byte longer",
       [](TestServer& s, const std::string& b) {
         // A chunked answer carries no length in its head, so the excess can be noticed only by
         // counting the bytes that arrive: 4000 against an entry of 3999.
         CatalogEntry e = plain(s, b, {.body = b, .chunked = true});
         e.archive_bytes -= 1;
         return e;
       },
       "module_oversize", "Ответ превышает объявленный размер"},
      {"body one byte shorter",
       [](TestServer& s, const std::string& b) {
         // Again no length is declared, so the missing byte shows only when the body ends at 4000
         // of 4001.
         CatalogEntry e = plain(s, b, {.body = b, .chunked = true});
         e.archive_bytes += 1;
         return e;
       },
       "module_size_mismatch", "Скачан неполный пакет"},
      {"hash mismatch",
       [](TestServer& s, const std::string& b) {
         CatalogEntry e = plain(s, b, {.body = b});
         // Sixty-four lower-case hex digits are a well-formed hash, so this entry passes the form
         // check that stops the upper-case row below and fails on the comparison after the
         // transfer.
         e.module_ref.archive_sha256 = std::string(64, 'a');
         return e;
       },
       "module_hash_mismatch", "Хеш скачанного пакета не соответствует каталогу"},
      {"status outside 2xx",
       [](TestServer& s, const std::string& b) { return plain(s, b, {.status = 404, .body = b}); },
       "module_download_failed", "Сервер не вернул пакет модуля"},
      {"fifth redirect",
       [](TestServer& s, const std::string& b) { return redirect_chain(s, b, 5); },
       "module_download_failed", "Не удалось скачать пакет модуля"},
      {"redirect to another https origin",
       [](TestServer& s, const std::string& b) {
         // The scheme stays https, so the refusal is about the origin and not about a downgrade.
         s.answer("/away", ScriptedAnswer::redirect(302, "https://localhost:1/pkg"));
         return entry_for(b, s.url("/away"));
       },
       "module_download_failed", "Не удалось скачать пакет модуля"},
      {"redirect to http",
       [](TestServer& s, const std::string& b) {
         std::string target = s.url("/pkg");
         // Replaces the five characters of "https" with "http" and keeps host, port and path, so
         // the scheme is the one part that changes.
         target.replace(0, 5, "http");
         s.answer("/down", ScriptedAnswer::redirect(302, target));
         return entry_for(b, s.url("/down"));
       },
       "module_download_failed", "Не удалось скачать пакет модуля"},
      {"http address",
       [](TestServer&, const std::string& b) { return with_url(b, "http://127.0.0.1:1/pkg"); },
       "module_download_url_invalid", "Загрузка требует разрешённый HTTPS-адрес"},
      {"user name",
       [](TestServer&, const std::string& b) { return with_url(b, "https://u@127.0.0.1:1/p"); },
       "module_download_url_invalid", "Загрузка требует разрешённый HTTPS-адрес"},
      {"password",
       [](TestServer&, const std::string& b) { return with_url(b, "https://:pw@127.0.0.1:1/p"); },
       "module_download_url_invalid", "Загрузка требует разрешённый HTTPS-адрес"},
      {"fragment",
       [](TestServer&, const std::string& b) { return with_url(b, "https://127.0.0.1:1/p#x"); },
       "module_download_url_invalid", "Загрузка требует разрешённый HTTPS-адрес"},
      {"unparsable address", [](TestServer&, const std::string& b) { return with_url(b, "::"); },
       "module_download_url_invalid", "Некорректный адрес пакета"},
      // The largest size passes the size rule and meets the server's length.
      {"largest size",
       [](TestServer& s, const std::string& b) {
         // The answer is scripted because this entry gets as far as a request; the 4000 bytes the
         // server declares then differ from the announced maximum.
         s.answer("/pkg", ScriptedAnswer{.body = b});
         return announcing(s, b, package::kMaxArchiveBytes);
       },
       "module_size_mismatch", "Размер ответа не соответствует каталогу"},
      {"size zero", [](TestServer& s, const std::string& b) { return announcing(s, b, 0); },
       "module_oversize", "Размер скачиваемого пакета недопустим"},
      {"size above 256 MiB",
       [](TestServer& s, const std::string& b) {
         // One byte past the limit, the counterpart of the row that announces exactly the limit;
         // together they pin the boundary as inclusive.
         return announcing(s, b, package::kMaxArchiveBytes + 1);
       },
       "module_oversize", "Размер скачиваемого пакета недопустим"},
      {"upper-case hash",
       [](TestServer& s, const std::string& b) {
         CatalogEntry e = entry_for(b, s.url("/pkg"));
         e.module_ref.archive_sha256 = std::string(64, 'A');
         return e;
       },
       "module_ref_invalid", "Некорректный хеш ссылки модуля"},
  };
  return cases;
}

TEST_F(DownloadFixture, RefusalsLeaveNoCacheFile) {
  std::string body = package_body(4000);
  // All rows share one server and one folder, and most of them share one hash too. A package
  // published by one row would be found in the cache by later rows, so the check for the cache
  // name belongs inside the loop.
  for (const Refusal& refusal : refusals()) {
    SCOPED_TRACE(refusal.name);
    CatalogEntry entry = refusal.arrange(*server, body);
    auto path = fetch(entry);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().code, refusal.code);
    EXPECT_EQ(path.error().message, refusal.message);
    EXPECT_FALSE(std::filesystem::exists(folder / (entry.module_ref.archive_sha256 + ".vlmod")));
  }
}

TEST_F(DownloadFixture, DeclaredLengthIsRefusedBeforeTheBody) {
  std::string body = package_body(4000);
  CatalogEntry entry = plain(*server, body, {.body = body, .declared_length = body.size() + 1});
  ASSERT_FALSE(fetch(entry));
  // The partial file is opened only after the head passed its checks.
  EXPECT_FALSE(std::filesystem::exists(part_file(entry)));
}

TEST_F(DownloadFixture, OverlongChunkIsNotWritten) {
  std::string body = package_body(4000);
  CatalogEntry entry = plain(*server, body, {.body = body, .chunked = true});
  entry.archive_bytes -= 1;
  ASSERT_FALSE(fetch(entry));
  // This overload of file_size throws when the file is missing, so the test also requires that a
  // partial file was opened. At most 3999 of the 4000 bytes may be in it.
  EXPECT_LE(std::filesystem::file_size(part_file(entry)), entry.archive_bytes);
}

TEST_F(DownloadFixture, ShortBodyLeavesThePartialFile) {
  std::string body = package_body(4000);
  CatalogEntry entry = plain(*server, body, {.body = body, .chunked = true});
  entry.archive_bytes += 1;
  ASSERT_FALSE(fetch(entry));
  // The body is complete but one byte short of the entry, and all 4000 received bytes must be
  // readable under the partial name after the failure.
  EXPECT_EQ(read_file(part_file(entry)), body);
}

TEST_F(DownloadFixture, FollowsFourRedirectsWithinTheOrigin) {
  std::string body = package_body(4000);
  auto path = fetch(redirect_chain(*server, body, 4));
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(read_file(*path), body);
  // Four redirects and the package itself make five requests. With the refused chain of five in
  // the table above, this fixes the limit at four.
  EXPECT_EQ(server->received().size(), 5u);
}

TEST_F(DownloadFixture, FollowsRedirectToAnAllowedOrigin) {
  std::string body = package_body(4000);
  // The second server is started with the same certificates, so the client's CA covers both and
  // the outcome depends on the origin policy.
  auto mirror = start_server();
  mirror->answer("/pkg", ScriptedAnswer{.body = body});
  server->answer("/away", ScriptedAnswer::redirect(302, mirror->url("/pkg")));
  CatalogEntry entry = entry_for(body, server->url("/away"));
  std::string mirror_origin = mirror->url("");
  // A list that names some other origin must not open the way to the mirror. The second fetch uses
  // the same entry and differs only in its policy.
  ASSERT_FALSE(fetch(entry, DownloadPolicy{{"https://127.0.0.1:1"}}));
  auto path = fetch(entry, DownloadPolicy{{mirror_origin}});
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(read_file(*path), body);
}

// The token fires 100 ms into a wait that would last 10 s.
void expect_prompt_cancellation(DownloadFixture& fixture, const CatalogEntry& entry) {
  // The thread joins when this function returns, also on an early return from a failed assertion,
  // so it cannot touch the fixture after the test has ended.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fixture.cancel.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto path = fixture.fetch(entry);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, "cancelled");
  EXPECT_EQ(path.error().message, "Загрузка отменена");
  // The bound lies well above the 100 ms delay and well below the 10 s wait, so it tells an
  // interrupted wait from one that ran out even on a slow machine.
  EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST_F(DownloadFixture, CancelWhileWaitingForTheHead) {
  std::string body = package_body(4000);
  expect_prompt_cancellation(
      *this, plain(*server, body, {.body = body, .head_pause = std::chrono::seconds(10)}));
}

TEST_F(DownloadFixture, CancelWhileTheBodyStalls) {
  std::string body = package_body(4000);
  // The stall begins after 1000 of the 4000 bytes, so the cancel arrives in the middle of the
  // body, past the checks on the head.
  expect_prompt_cancellation(
      *this,
      plain(*server, body, {.body = body, .stall_after = 1000, .stall = std::chrono::seconds(10)}));
}

TEST_F(DownloadFixture, TokenCancelledBeforeTheStart) {
  std::string body = package_body(50);
  // The message expected below differs from the one for a cancel during a wait, which tells the
  // check at the start apart from the one inside a transfer. No answer is scripted, since none
  // should be needed.
  cancel.cancel();
  auto path = fetch(entry_for(body, server->url("/pkg")));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, "cancelled");
  EXPECT_EQ(path.error().message, "Операция отменена");
}

}  // namespace
}  // namespace vorlane_modules::download::testing
