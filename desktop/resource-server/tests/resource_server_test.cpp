/*
 * Runs a ResourceServer inside the test process over a fake engine and checks its raw HTTP
 * answers. Each test starts from a fresh server and two opened articles, whose lease and resource
 * ids make up the request paths. The tables pin down status, body and headers for hosts, methods,
 * targets and byte ranges. The later tests use several connections or threads at once to check
 * waiting times, memory, descriptors and correct answers under load.
 */
#include "vorlane_desktop/resource_protocol/resource_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "article_fixture.hpp"
#include "http_probe.hpp"

namespace vorlane_desktop::resource_protocol {
namespace {

using vorlane_desktop::testing::Connection;
using vorlane_desktop::testing::parse_reply;
using vorlane_desktop::testing::Reply;
using vorlane_desktop::testing::send_request;
using vorlane_host::library::LibraryService;
using vorlane_host::library::testing::FakeEngine;

// Holds the server, the library service and the ids from opening two articles. Members are
// destroyed in reverse order, so the library goes before the server, and the folder with the
// packages goes last.
class ResourceServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_shared<FakeEngine>(folder_ / "packages");
    // The 1000 bytes repeat a to z, so neighbouring offsets hold different letters and a slice
    // shifted by one byte does not compare equal.
    for (int i = 0; i < 1000; ++i) bytes_.push_back(static_cast<char>('a' + i % 26));
    // The first article lists a.bin and the empty e.bin, the second only b.bin. That gives the
    // tests a resource that exists but belongs to another article.
    entries_ = vorlane_host::library::testing::build_package(
        *engine_, folder_ / "src", "d1", "v1",
        {{"<img src=\"a.bin\">", {"a.bin", "e.bin"}, {}}, {"x", {"b.bin"}, {}}},
        {{"a.bin", bytes_}, {"e.bin", ""}, {"b.bin", "other"}});
    // The tests go on with the service that start returns, not the one passed in; its resource
    // base must equal the server's address.
    auto started = ResourceServer::start(LibraryService(engine_));
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(started->server);
    library_.emplace(std::move(started->library));
    port_ = std::stoi(server_->base().substr(17));
    host_ = "127.0.0.1:" + std::to_string(port_);
    // Opening an entry yields the lease id that forms the first part of a resource path. Resources
    // come back in the order the article lists them, so index 0 is a.bin and index 1 is e.bin.
    auto view = library_->open_entry({"d1", "v1", entries_[0]});
    ASSERT_TRUE(view) << view.error();
    token_ = view->lease_id;
    a_ = view->resources[0].resource_id;
    e_ = view->resources[1].resource_id;
    auto other = library_->open_entry({"d1", "v1", entries_[1]});
    ASSERT_TRUE(other);
    other_token_ = other->lease_id;
    b_ = other->resources[0].resource_id;
  }

  // `extra` is pasted in before the Connection line, so it must consist of whole header lines,
  // each with its own CRLF.
  Reply get(const std::string& target, const std::string& extra = "",
            const std::string& method = "GET") {
    return send_request(port_, method + " " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\n" +
                                   extra + "Connection: close\r\n\r\n");
  }
  std::string url() const { return "/" + token_ + "/" + a_; }

  vorlane_testing::TestFolder folder_;
  std::shared_ptr<FakeEngine> engine_;
  std::vector<std::string> entries_;
  std::string bytes_;
  std::unique_ptr<ResourceServer> server_;
  std::optional<LibraryService> library_;
  int port_ = 0;
  std::string host_;
  std::string token_, other_token_, a_, e_, b_;
};

TEST_F(ResourceServerTest, BaseAndArticleUrls) {
  EXPECT_EQ(server_->base(), "http://" + host_ + "/");
  EXPECT_EQ(library_->resource_base(), server_->base());
}

TEST_F(ResourceServerTest, HostAndMethodTable) {
  struct Case {
    std::string request;
    int status;
  };
  const std::string target = url();
  const Case cases[] = {
      {"GET " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n", 403},
      {"GET " + target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
           "\r\nConnection: close\r\n\r\n",
       403},
      {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 403},
      {"GET " + target + " HTTP/1.1\r\nHost: " + host_ + " \r\nConnection: close\r\n\r\n", 200},
      {"GET " + target + " HTTP/1.1\r\nhost: " + host_ + "\r\nConnection: close\r\n\r\n", 200},
      {"POST " + target + " HTTP/1.1\r\nHost: " + host_ +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       403},
      {"DELETE " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n", 403},
      {"OPTIONS " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n", 403},
      // Methods the HTTP library does not know are refused by it before any
      // handler runs.
      {"BREW " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n", 400},
      {"GET " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nHost: " + host_ +
           "\r\nConnection: close\r\n\r\n",
       400},
  };
  for (const auto& c : cases) {
    const Reply reply = send_request(port_, c.request);
    ASSERT_TRUE(reply.ok) << c.request;
    EXPECT_EQ(reply.status, c.status) << c.request;
    // Checked for refusals too, including those the HTTP library makes by itself.
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << c.request;
    if (c.status != 200) {
      EXPECT_EQ(reply.body, "") << c.request;
    }
  }
}

TEST_F(ResourceServerTest, TargetsAndReadErrors) {
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // Changing the case of a valid id must lead to a refusal, not to a lookup that ignores case. The
  // id needs a letter in it for this to be a different path.
  std::string upper = a_;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // A path that does not split into exactly two parts gets a bare 404, and an encoded slash does
  // not count as a separator. "//" does split, into two empty parts, so it gets an error code as
  // its body. A real resource of the other article is refused under this lease, and an unknown
  // lease gives 410 even with a valid resource id.
  const Case cases[] = {
      {"/" + token_, 404, ""},
      {url() + "/x", 404, ""},
      {"/", 404, ""},
      {"//", 404, "unsafe_resource_path"},
      {"/" + token_ + "/" + upper, 404, "unsafe_resource_path"},
      {"/" + token_ + "/" + b_, 404, "resource_not_allowed"},
      {"/" + token_ + "/" + a_ + "?x=1", 404, "unsafe_resource_path"},
      {"/" + token_ + "%2F" + a_, 404, ""},
      {"/00000000-0000-4000-8000-000000000000/" + a_, 410, "lease_expired"},
  };
  for (const auto& c : cases) {
    const Reply reply = get(c.target);
    ASSERT_TRUE(reply.ok) << c.target;
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    if (!c.body.empty()) {
      EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=UTF-8");
    }
  }
  // The URL stops working as soon as its article is released, with the same answer as a lease that
  // was never given out.
  library_->release_article(token_);
  const Reply released = get(url());
  EXPECT_EQ(released.status, 410);
  EXPECT_EQ(released.body, "lease_expired");
}

TEST_F(ResourceServerTest, WholeResourceAndHead) {
  const Reply reply = get(url());
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, bytes_);
  EXPECT_EQ(reply.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(reply.header("Content-Length"), "1000");
  EXPECT_EQ(reply.header("Accept-Ranges"), "bytes");
  EXPECT_EQ(reply.header("Cache-Control"), "no-store");
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(reply.header("Content-Security-Policy"), "default-src 'none'; sandbox");
  EXPECT_EQ(reply.header("Cross-Origin-Resource-Policy"), "cross-origin");
  // These two headers must be present exactly once.
  EXPECT_EQ(reply.headers.count("X-Content-Type-Options"), 1u);
  EXPECT_EQ(reply.headers.count("Content-Security-Policy"), 1u);

  // HEAD reports the length that GET would send, 1000, but carries no body.
  const Reply head = get(url(), "", "HEAD");
  ASSERT_TRUE(head.ok);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Length"), "1000");
  EXPECT_EQ(head.header("Accept-Ranges"), "bytes");

  // An empty resource is a normal 200 of length 0; only a range on it fails.
  const Reply empty = get("/" + token_ + "/" + e_);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("Content-Length"), "0");
}

TEST_F(ResourceServerTest, RangeTable) {
  // `first` and `length` give the slice of bytes_ expected as the body; 0 and 0 stand for the
  // empty body of a 416.
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::size_t first;
    std::size_t length;
  };
  // With 1000 bytes the last offset is 999. "-100" means the last 100 bytes, 900 to 999, and an
  // end of 5000 is cut to 999. A start of 1000 is already past the end. A plus sign is tolerated,
  // but the unit is case-sensitive and a list of ranges is refused as a whole. The 130 zeros spell
  // the number 0 and are refused all the same.
  const Case cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=900-", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=0-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=5-1", 416, "bytes */1000", 0, 0},
      {"bytes=+5-9", 206, "bytes 5-9/1000", 5, 5},
      {"items=0-5", 416, "bytes */1000", 0, 0},
      {"Bytes=0-5", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      {"bytes=0-1,5-9", 416, "bytes */1000", 0, 0},
      {"bytes=0-" + std::string(130, '0'), 416, "bytes */1000", 0, 0},
  };
  for (const auto& c : cases) {
    const Reply reply = get(url(), "Range: " + c.range + "\r\n");
    ASSERT_TRUE(reply.ok) << c.range;
    EXPECT_EQ(reply.status, c.status) << c.range;
    EXPECT_EQ(reply.header("Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(reply.body, bytes_.substr(c.first, c.length)) << c.range;
  }
  // An empty resource has no byte 0, so even the widest range cannot be met, and the total is
  // given as 0.
  const Reply empty = get("/" + token_ + "/" + e_, "Range: bytes=0-\r\n");
  EXPECT_EQ(empty.status, 416);
  EXPECT_EQ(empty.header("Content-Range"), "bytes */0");
}

TEST_F(ResourceServerTest, RangeValuesTheHttpLibraryCannotReadGetTheSameChecks) {
  // The lease is checked before the range, as for any other request.
  library_->release_article(token_);
  // This range alone would give 416, as in the table above; the 410 shows that the lease was
  // looked at first.
  const Reply released = get(url(), "Range: items=0-5\r\n");
  EXPECT_EQ(released.status, 410);
  EXPECT_EQ(released.body, "lease_expired");
  // The Host check comes earlier still: the lease is gone and the range is malformed, yet the
  // answer is 403.
  const Reply foreign = send_request(
      port_, "GET " + url() + " HTTP/1.1\r\nHost: x\r\nRange: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.header("X-Content-Type-Options"), "nosniff");
}

TEST_F(ResourceServerTest, ArticleReleasedBetweenTheTwoReadsAnswers416) {
  std::atomic<int> reads{0};
  // Releases the article after the first engine read, so the second read of the same request finds
  // the lease gone. Only the first call does so. The answer is then 416, still with the total of
  // 1000.
  engine_->after_resource_call = [&] {
    if (++reads == 1) library_->release_article(token_);
  };
  const Reply reply = get(url(), "Range: bytes=0-9\r\n");
  // The hook refers to the local `reads`, so it must be removed before the test returns.
  engine_->after_resource_call = nullptr;
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.status, 416);
  EXPECT_EQ(reply.header("Content-Range"), "bytes */1000");
}

TEST_F(ResourceServerTest, OverLongTargetIsRefused) {
  // The length limit lies between these two targets: 9001 characters give 414, while 8001 pass it
  // and get the plain 404 of a one-part path.
  const Reply reply = get("/" + std::string(9000, 'a'));
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.status, 414);
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
  const Reply within = get("/" + std::string(8000, 'a'));
  EXPECT_EQ(within.status, 404);
}

TEST_F(ResourceServerTest, SlowClientDoesNotBlockOthers) {
  Connection slow(port_);
  ASSERT_TRUE(slow.connected());
  // The head breaks off inside the name "Host", so the server cannot answer yet; the rest is sent
  // after the twenty other requests.
  ASSERT_TRUE(slow.send("GET " + url() + " HTTP/1.1\r\nHo"));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    const Reply reply = get(url());
    ASSERT_EQ(reply.status, 200);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The slow request, finished late, is still answered.
  ASSERT_TRUE(slow.send("st: " + host_ + "\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(parse_reply(slow.receive_all()).status, 200);
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Rounds down to whole milliseconds, so 49.9 ms counts as 49.
milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// The smallest of several tries of `attempt`, so that a busy machine's
// pauses in one try do not count, while a stall in every try does.
template <class Attempt>
milliseconds best_of(int tries, Attempt&& attempt) {
  milliseconds best = milliseconds::max();
  for (int i = 0; i < tries; ++i) best = std::min(best, attempt());
  return best;
}

// The slowest answer of one round: every connection sends `request` at once
// and reads its answer.
milliseconds slowest_answer(std::vector<std::unique_ptr<Connection>>& connections,
                            const std::string& request) {
  // An hour marks a connection that failed. It stays in place unless a 200 arrives, and so becomes
  // the maximum and fails the caller's limit.
  std::vector<milliseconds> took(connections.size(), std::chrono::hours(1));
  {
    // The inner block joins all clients before `took` is read. Each thread writes only its own
    // element, so no lock is needed.
    std::vector<std::jthread> clients;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      clients.emplace_back([&, i] {
        const auto start = Clock::now();
        if (connections[i]->send(request) && connections[i]->receive_reply().status == 200) {
          took[i] = since(start);
        }
      });
    }
  }
  return *std::max_element(took.begin(), took.end());
}

TEST_F(ResourceServerTest, SixteenKeptAliveConnectionsAnswerWithoutWaiting) {
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < 16; ++i) connections.push_back(std::make_unique<Connection>(port_));
  // No "Connection: close" here: the same sixteen connections have to serve all five rounds.
  const std::string request = "GET " + url() + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
  EXPECT_LT(best_of(5, [&] { return slowest_answer(connections, request); }), milliseconds(50));
}

TEST_F(ResourceServerTest, FiftySlowHeadsKeepNoRequestWaiting) {
  std::vector<std::unique_ptr<Connection>> slow;
  for (int i = 0; i < 50; ++i) {
    slow.push_back(std::make_unique<Connection>(port_));
    ASSERT_TRUE(slow.back()->send("GET " + url() + " HTTP/1.1\r\nX-Slow: "));
  }
  std::atomic<bool> stop{false};
  // One more letter of the unfinished X-Slow header every 100 ms keeps the fifty heads active but
  // never complete.
  std::jthread drip([&] {
    while (!stop) {
      for (auto& connection : slow) connection->send("a");
      std::this_thread::sleep_for(milliseconds(100));
    }
  });
  // Lets the drip go round a few times before the measuring starts.
  std::this_thread::sleep_for(milliseconds(300));
  const milliseconds best = best_of(5, [&] {
    const auto start = Clock::now();
    return get(url()).status == 200 ? since(start) : std::chrono::hours(1);
  });
  // Must be set before the end of the scope: the jthread joins there, and its loop watches only
  // this flag.
  stop = true;
  EXPECT_LT(best, milliseconds(100));
}

// The second field of statm is the resident size in pages. It covers the whole process, server and
// test clients alike.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Four connections of a million header lines each: each is refused with
// 431 once past the head's limits, and the process does not grow.
TEST_F(ResourceServerTest, HeaderFloodIsRefusedWithMemoryFlat) {
  std::string lines;
  // Each line is 12 bytes, so the block is 98,304 bytes. The clients share it, which keeps their
  // own memory use small.
  for (int i = 0; i < 8192; ++i) lines += "X-Flood: 1\r\n";
  const std::size_t before = resident_bytes();
  std::atomic<std::size_t> peak{before};
  std::atomic<bool> done{false};
  // Only this thread writes `peak` while it runs, so reading it and storing the larger value need
  // not be one atomic step.
  std::jthread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), resident_bytes());
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  std::vector<int> statuses(4);
  {
    std::vector<std::jthread> floods;
    for (int i = 0; i < 4; ++i) {
      floods.emplace_back([&, i] {
        Connection connection(port_);
        // Reads alongside the sending, because the 431 can arrive while header lines are still
        // going out.
        std::jthread reader([&] { statuses[i] = connection.receive_reply().status; });
        connection.send("GET " + url() + " HTTP/1.1\r\nHost: " + host_ + "\r\n");
        // 1,000,000 / 8192 gives 122 blocks, or 999,424 lines. A failed send ends the loop early.
        for (int sent = 0; sent < 1'000'000 / 8192 && connection.send(lines); ++sent) {
        }
      });
    }
  }
  // The sampler has no other way to end, so the flag comes before the join, and the join before
  // `peak` is judged.
  done = true;
  sampler.join();
  EXPECT_EQ(statuses, std::vector<int>(4, 431));
  // The four floods come to about 46 MiB in full, so a server that stored them all would break
  // this limit.
  EXPECT_LT(peak - before, 32u * 1024 * 1024);
  EXPECT_EQ(get(url()).status, 200);
}

TEST_F(ResourceServerTest, ListenerAndConnectionsAreCloseOnExec) {
  // A head still on its way keeps the connection open on the server's side.
  Connection connection(port_);
  ASSERT_TRUE(connection.send("GET /"));
  // The server runs in this process, so its descriptors can be looked up here: one listener and
  // one accepted connection.
  const auto sockets = vorlane_desktop::testing::listener_and_accepted(port_);
  EXPECT_EQ(sockets.size(), 2u);
  for (const int fd : sockets) EXPECT_TRUE(vorlane_desktop::testing::close_on_exec(fd)) << fd;
}

TEST_F(ResourceServerTest, DroppedServerLeavesNoListener) {
  // port_ is a plain copy, so it is still usable once the server is gone.
  server_.reset();
  Connection late(port_);
  EXPECT_FALSE(late.connected());
}

// 200 clients for 10 seconds, every answer checked byte for byte.
TEST_F(ResourceServerTest, TwoHundredConcurrentClients) {
  std::atomic<bool> stop{false};
  std::atomic<long> answered{0};
  std::atomic<long> wrong{0};
  std::vector<std::jthread> clients;
  for (int i = 0; i < 200; ++i) {
    clients.emplace_back([&, i] {
      while (!stop) {
        // Odd clients ask for bytes 100 to 199 and even ones for the whole resource, so both kinds
        // of answer are in flight together.
        const bool ranged = i % 2 == 1;
        const Reply reply = get(url(), ranged ? "Range: bytes=100-199\r\n" : "");
        const bool right = ranged ? reply.status == 206 && reply.body == bytes_.substr(100, 100)
                                  : reply.status == 200 && reply.body == bytes_;
        ++(right ? answered : wrong);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(10));
  stop = true;
  // Destroying the jthreads joins them, so the counters are final when checked. `stop` must be set
  // first, or this would wait forever.
  clients.clear();
  EXPECT_EQ(wrong, 0);
  // Over 200 clients this asks for a little more than five right answers each on average.
  EXPECT_GT(answered, 1000);
}

}  // namespace
}  // namespace vorlane_desktop::resource_protocol
