/*
 * Exercises the HTTP client end to end against local servers: bodies, time-outs, redirects,
 * cancellation, TLS trust and refused requests. Each test scripts answers on the fixture's TLS
 * server, builds a client that trusts the test CA, and checks the response, the error code or the
 * server's log. `get` returns once the head is in, so failures in the body show up in `read_all`.
 * The log is the proof that a refused request was not sent.
 */
#include "vorlane_http/client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vorlane_http/http_error.hpp"
#include "vorlane_http_testing/silent_listener.hpp"
#include "vorlane_http_testing/test_server.hpp"

namespace vorlane_http {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedAnswer;
using testing::TestServer;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
namespace url = vorlane_model::url;

// The certificates are shared by the whole suite, while each test gets its own server. Answers and
// log therefore start empty, and tests can compare exact request counts.
class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = testing::make_test_certificates();
    ASSERT_TRUE(made) << made.error();
    certificates_ = new testing::TestCertificates(std::move(*made));
  }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }
  void SetUp() override {
    auto started = TestServer::start_tls(*certificates_);
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
  }

  // Sets the test CA over whatever the caller's options hold, so a test of the system's
  // certificate store must call `Client::create` itself. A helper that returns a value cannot use
  // ASSERT, hence EXPECT.
  static Client client(ClientOptions options = {}) {
    options.test_ca_pem = certificates_->ca_pem;
    auto made = Client::create(std::move(options));
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
  }
  // Dereferences the parse result unchecked, so `address` must be a valid URL.
  static Request request(const std::string& address) { return Request{*url::parse(address), {}}; }
  Result<Response> get(const Client& with, const std::string& path, CancelToken cancel = {}) {
    return with.get(request(server_->url(path)), cancel);
  }
  // The whole body, or the first failure.
  static Result<std::string> read_all(Response& response) {
    std::string body;
    for (;;) {
      auto chunk = response.read();
      // A failure discards the bytes read so far, so callers see either the complete body or an
      // error.
      if (!chunk) return std::unexpected(chunk.error());
      // An empty chunk marks the end of the body; a successful read in mid-body must therefore
      // hold at least one byte.
      if (chunk->empty()) return body;
      EXPECT_LE(chunk->size(), 128u * 1024u);
      body.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    }
  }
  // "/stall-body" stalls for 30 s after 10 bytes, "/stall-head" before its head.
  void script_stalls() {
    // Both stalls far exceed the time limits of the tests that use them. Tearing the server down
    // cuts them short, so no test waits 30 s.
    ScriptedAnswer in_body;
    in_body.body = bytes(100);
    in_body.stall_after = 10;
    in_body.stall = 30s;
    server_->answer("/stall-body", in_body);
    ScriptedAnswer before_head;
    before_head.head_pause = 30s;
    server_->answer("/stall-head", before_head);
  }
  static std::string bytes(std::size_t count) {
    std::string text(count, '\0');
    // Gives the same bytes on every run: index 1 yields 7919 >> 3 = 989, whose low byte is 221,
    // and index 2 yields 1979, low byte 187. Index 0 is a zero byte, so bodies must be handled by
    // size and not as C strings. The pattern repeats every 2048 bytes.
    for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>((i * 7919) >> 3);
    return text;
  }

  // Owned by the suite: made in `SetUpTestSuite`, deleted in `TearDownTestSuite`.
  static testing::TestCertificates* certificates_;
  std::unique_ptr<TestServer> server_;
};

testing::TestCertificates* HttpClientTest::certificates_ = nullptr;

TEST_F(HttpClientTest, HeadComesFirstThenTheBodyInChunks) {
  ScriptedAnswer answer;
  answer.status = 201;
  // More than twice the 128 KiB that `read_all` allows per chunk, so the body takes at least three
  // reads.
  answer.body = bytes(300 * 1024);
  answer.headers = {{"Content-Disposition", "attachment; filename=\"words.zip\""}};
  server_->answer("/file", answer);

  // The temporary client is gone after this statement; the response must stay readable without it.
  auto response = get(client(), "/file");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 201);
  EXPECT_EQ(response->declared_length(), 300u * 1024u);
  EXPECT_EQ(response->header("content-disposition"), "attachment; filename=\"words.zip\"");
  EXPECT_EQ(response->header("CONTENT-LENGTH"), std::to_string(300 * 1024));
  EXPECT_EQ(response->peer_address(), "127.0.0.1");
  EXPECT_EQ(read_all(*response), answer.body);
  auto after_end = response->read();
  ASSERT_TRUE(after_end) << after_end.error();
  EXPECT_TRUE(after_end->empty()) << "the end stays the end";

  const auto received = server_->received();
  ASSERT_EQ(received.size(), 1u);
  const auto encoding = std::ranges::find(received[0].headers, "Accept-Encoding",
                                          [](const auto& field) { return field.first; });
  // Fatal on purpose, as the next check dereferences the iterator.
  ASSERT_NE(encoding, received[0].headers.end());
  // Asking for no compression keeps the declared length and the bytes read equal to what the
  // server was given.
  EXPECT_EQ(encoding->second, "identity");
}

// This process's sockets connected to `port`.
std::vector<int> sockets_to(int port) {
  std::vector<int> found;
  // Linux lists a process's open descriptors here, each entry named by its number. The listing's
  // own descriptor is among them.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // Fails for files, pipes and unconnected sockets, which are thereby skipped.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    // The server runs in this same process, but its accepted sockets have the client's port as
    // their peer, so only the client's end matches. The port arrives in network byte order.
    if (peer.sin_family == AF_INET && ntohs(peer.sin_port) == port) found.push_back(fd);
  }
  return found;
}

// Children start from other threads at any time (WebKit's processes, worker
// modules); none may inherit a connection.
TEST_F(HttpClientTest, TheConnectionIsCloseOnExec) {
  ScriptedAnswer answer;
  answer.body = bytes(100);
  // The stall keeps the transfer unfinished, so the connection is still open when its descriptor
  // is looked up.
  answer.stall_after = 10;
  answer.stall = 30s;
  server_->answer("/open", answer);
  auto response = get(client(), "/open");
  ASSERT_TRUE(response) << response.error();
  const auto address = url::parse(server_->url("/"));
  ASSERT_TRUE(address && address->port);
  const auto connections = sockets_to(*address->port);
  // Exactly one match is needed for the flag check below to be about the connection of this
  // response.
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_NE(::fcntl(connections[0], F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(HttpClientTest, AnyStatusIsTheAnswerAndRedirectsAreNotFollowedWithoutAPolicy) {
  for (const int status : {200, 204, 302, 404, 503}) {
    SCOPED_TRACE(status);
    // Used for every status, not just 302, so that a Location header is present even where it
    // means nothing.
    ScriptedAnswer answer = ScriptedAnswer::redirect(status, "/elsewhere");
    // A 204 answer carries no body.
    answer.body = status == 204 ? "" : "text";
    server_->answer("/status", answer);
    auto response = get(client(), "/status");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), status);
    EXPECT_EQ(response->header("location"), "/elsewhere");
    EXPECT_EQ(response->visited().size(), 1u);
    EXPECT_EQ(read_all(*response), answer.body);
  }
  // One request per status. A followed redirect would add a request for "/elsewhere", which is
  // logged although it has no answer.
  EXPECT_EQ(server_->received().size(), 5u) << "no redirect was followed";
}

TEST_F(HttpClientTest, ChunkedBodyDeclaresNoLengthAndArrivesWhole) {
  ScriptedAnswer answer;
  answer.chunked = true;
  // The 17 extra bytes keep the size off a multiple of 1024, so the end of the body falls at an
  // uneven place.
  answer.body = bytes(200 * 1024 + 17);
  server_->answer("/chunked", answer);
  auto response = get(client(), "/chunked");
  ASSERT_TRUE(response) << response.error();
  // A chunked answer has no Content-Length; its end comes from the chunk framing instead.
  EXPECT_EQ(response->declared_length(), std::nullopt);
  EXPECT_EQ(read_all(*response), answer.body);
}

TEST_F(HttpClientTest, BodyShorterThanItsDeclaredLengthFails) {
  ScriptedAnswer answer;
  answer.body = bytes(60);
  // The server sends 60 bytes under a Content-Length of 100 and closes the connection. The head is
  // valid, so `get` succeeds and the shortfall appears while reading.
  answer.declared_length = 100;
  server_->answer("/short", answer);
  auto response = get(client(), "/short");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->declared_length(), 100u);
  auto body = read_all(*response);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().code, codes::kTransferFailed);
  // Reading again after a failure must repeat the error and not report an end, which would pass
  // for a complete body.
  EXPECT_EQ(response->read().error().code, codes::kTransferFailed) << "the failure stays";
}

TEST_F(HttpClientTest, TrickleWithinTheReadTimeOutPasses) {
  ScriptedAnswer answer;
  // A second in all, far longer than the read time-out: the wait starts anew
  // with every piece.
  answer.body = bytes(200);
  // Makes 20 pieces with 19 pauses of 50 ms between them, about 950 ms in all, while each single
  // gap stays well below 400 ms.
  answer.piece_bytes = 10;
  answer.piece_pause = 50ms;
  server_->answer("/trickle", answer);
  auto response = get(client({.time_outs = {.read = 400ms}}), "/trickle");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(read_all(*response), answer.body);
}

TEST_F(HttpClientTest, StallPastTheReadTimeOutFails) {
  script_stalls();
  const auto impatient = client({.time_outs = {.read = 300ms}});

  // The head and 10 bytes arrive before the stall, so the time-out belongs to `read`.
  auto response = get(impatient, "/stall-body");
  ASSERT_TRUE(response) << response.error();
  auto body = read_all(*response);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().code, codes::kTimeout);

  // Here nothing arrives at all, so the same limit has to end `get` itself.
  auto head = get(impatient, "/stall-head");
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().code, codes::kTimeout);
}

TEST_F(HttpClientTest, ConnectTimeOutEndsATlsHandshakeThatNeverCompletes) {
  auto silent = testing::SilentListener::open();
  ASSERT_TRUE(silent) << silent.error();
  const auto start = std::chrono::steady_clock::now();
  // Only the connect limit is set, so the error has to come from the handshake phase. The 5 s
  // bound below is loose to tolerate slow machines.
  auto response = client({.time_outs = {.connect = 300ms}}).get(request(silent->url("/x")), {});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().code, codes::kTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(HttpClientTest, TotalTimeOutEndsATrickleThatNeverPausesLong) {
  ScriptedAnswer answer;
  answer.body = bytes(200);
  // 200 one-byte pieces need 199 pauses. Each gap is a hundredth of the 5 s read limit, which
  // leaves the 500 ms total limit as the one that can strike.
  answer.piece_bytes = 1;
  answer.piece_pause = 50ms;  // 10 s in all
  server_->answer("/slow", answer);
  auto response = get(client({.time_outs = {.read = 5s, .total = 500ms}}), "/slow");
  ASSERT_TRUE(response) << response.error();
  auto body = read_all(*response);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().code, codes::kTimeout);
}

TEST_F(HttpClientTest, TotalTimeOutEndsAReaderTooSlowForAFastServer) {
  ScriptedAnswer answer;
  // Far larger than one chunk, so data is still outstanding after the single read below.
  answer.body = bytes(4 * 1024 * 1024);
  server_->answer("/fast", answer);
  auto response = get(client({.time_outs = {.total = 500ms}}), "/fast");
  ASSERT_TRUE(response) << response.error();
  ASSERT_TRUE(response->read());
  // Outlasts the 500 ms total, which covers time the caller spends between reads and not just time
  // spent waiting for the server.
  std::this_thread::sleep_for(600ms);
  auto late = response->read();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, codes::kTimeout);
}

TEST_F(HttpClientTest, RedirectsAreFollowedUnderThePolicyWhichSeesVisitedAndPeer) {
  server_->answer("/a", ScriptedAnswer::redirect(302, "/b"));
  // An absolute Location, where "/a" gives a relative one; the policy must be shown a full URL for
  // both.
  server_->answer("/b", ScriptedAnswer::redirect(307, server_->url("/c")));
  server_->answer("/c", {.body = "done"});
  std::vector<std::vector<VisitedRequest>> seen;
  std::vector<std::string> targets;
  const auto following = client({.redirect_policy = [&](const RedirectStep& step) {
    // Copied so that the history at each step can be checked after the request is over.
    seen.emplace_back(step.visited.begin(), step.visited.end());
    targets.push_back(step.target.href());
    return RedirectDecision::follow();
  }});

  auto response = get(following, "/a");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(read_all(*response), "done");
  EXPECT_EQ(response->url().href(), server_->url("/c"));
  ASSERT_EQ(response->visited().size(), 3u);

  EXPECT_EQ(targets, (std::vector{server_->url("/b"), server_->url("/c")}));
  // The policy runs once per redirect: not for the first request, nor for the final 200.
  ASSERT_EQ(seen.size(), 2u);
  // At the second step the history holds "/a" and "/b" but not yet "/c", the target being decided
  // on. The finished response lists all three.
  ASSERT_EQ(seen[1].size(), 2u);
  EXPECT_EQ(seen[1][0].url.href(), server_->url("/a"));
  EXPECT_EQ(seen[1][0].status, 302);
  EXPECT_EQ(seen[1][1].url.href(), server_->url("/b"));
  EXPECT_EQ(seen[1][1].status, 307);
  for (const auto& visited : seen[1]) EXPECT_EQ(visited.peer_address, "127.0.0.1");
}

TEST_F(HttpClientTest, RedirectRefusedByThePolicyEndsTheRequestWithItsText) {
  server_->answer("/a", ScriptedAnswer::redirect(301, "/b"));
  const auto refusing = client({.redirect_policy = [](const RedirectStep&) {
    return RedirectDecision::refuse("Недопустимая переадресация");
  }});
  auto response = get(refusing, "/a");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().code, codes::kRedirectRefused);
  // The policy's text must reach the caller unchanged.
  EXPECT_EQ(response.error().message, "Недопустимая переадресация");
  EXPECT_EQ(server_->received().size(), 1u) << "the target was not requested";
}

TEST_F(HttpClientTest, PolicyCappingAtFourRedirectsFollowsFourAndRefusesFive) {
  // The cap of the downloads: a redirect is refused once five addresses have
  // been requested.
  const auto capped = client({.redirect_policy = [](const RedirectStep& step) {
    // The history includes the address that has just redirected. With 4 redirects the steps see
    // sizes 1 to 4 and all pass; with 5 the last step sees 5 and is refused.
    if (step.visited.size() >= 5) return RedirectDecision::refuse("Слишком много перенаправлений");
    return RedirectDecision::follow();
  }});
  for (const int redirects : {4, 5}) {
    SCOPED_TRACE(redirects);
    // Each round has its own paths, so the two chains do not mix: "/chain4-0" leads through
    // "/chain4-1" to "/chain4-4".
    const std::string prefix = "/chain" + std::to_string(redirects) + "-";
    for (int hop = 0; hop < redirects; ++hop)
      server_->answer(prefix + std::to_string(hop),
                      ScriptedAnswer::redirect(302, prefix + std::to_string(hop + 1)));
    server_->answer(prefix + std::to_string(redirects), {.body = "end"});

    auto response = get(capped, prefix + "0");
    if (redirects == 4) {
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(response->visited().size(), 5u);
      EXPECT_EQ(read_all(*response), "end");
      continue;
    }
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, codes::kRedirectRefused);
    EXPECT_EQ(response.error().message, "Слишком много перенаправлений");
  }
}

TEST_F(HttpClientTest, PlainHttpIsRefusedUnlessAllowed) {
  auto plain = TestServer::start_plain();
  ASSERT_TRUE(plain) << plain.error();
  (*plain)->answer("/plain", {.body = "plain"});
  // Leads from HTTPS down to the plain server.
  server_->answer("/down", ScriptedAnswer::redirect(302, (*plain)->url("/plain")));
  const auto follow = [](const RedirectStep&) { return RedirectDecision::follow(); };

  // The policy agrees to every step, so the refusal comes from the scheme rule, which a policy
  // cannot override.
  auto refused = get(client({.redirect_policy = follow}), "/down");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, codes::kSchemeRefused);
  // The same rule holds for the first address, with no redirect involved.
  auto direct = client().get(request((*plain)->url("/plain")), {});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().code, codes::kSchemeRefused);
  EXPECT_TRUE((*plain)->received().empty()) << "nothing was sent in plain text";

  // With `allow_http` set, the same redirect goes through, which shows that the flag alone made
  // the difference.
  auto allowed = get(client({.redirect_policy = follow, .allow_http = true}), "/down");
  ASSERT_TRUE(allowed) << allowed.error();
  EXPECT_EQ(read_all(*allowed), "plain");
}

TEST_F(HttpClientTest, PeerPolicySeesWhereARedirectConnectedBeforeItsRequestIsSent) {
  auto plain = TestServer::start_plain();
  ASSERT_TRUE(plain) << plain.error();
  // The port is chosen at start, so both the address and the resolve entry must be built from it.
  const auto port = url::parse((*plain)->url("/"))->port.value();
  // A public-looking name that the test's resolve entry points at loopback.
  const std::string named = "http://dict.example:" + std::to_string(port);
  (*plain)->answer("/a", ScriptedAnswer::redirect(302, named + "/b"));
  (*plain)->answer("/b", {.body = "b"});
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    // Fresh for each round, so the check below sees this round's questions alone.
    std::vector<std::pair<std::string, std::string>> asked;
    ClientOptions options{
        .redirect_policy = [](const RedirectStep&) { return RedirectDecision::follow(); },
        .redirect_peer_policy =
            [&](const RedirectPeer& peer) {
              asked.emplace_back(peer.target.href(), std::string(peer.peer_address));
              return refuse ? RedirectDecision::refuse("Недопустимая переадресация")
                            : RedirectDecision::follow();
            },
        .allow_http = true,
        .test_resolve = {"dict.example:" + std::to_string(port) + ":127.0.0.1"}};
    // Both rounds share one server whose log keeps growing, so counts are taken relative to this.
    // The first round adds "/a" and "/b", the second just "/a".
    const std::size_t before = (*plain)->received().size();

    auto response = client(std::move(options)).get(request((*plain)->url("/a")), {});
    // Only the redirect's connection is asked about, not the first request's.
    EXPECT_EQ(asked,
              (std::vector<std::pair<std::string, std::string>>{{named + "/b", "127.0.0.1"}}));
    const auto received = (*plain)->received();
    if (!refuse) {
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(read_all(*response), "b");
      EXPECT_EQ(received.size(), before + 2);
      continue;
    }
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, codes::kRedirectRefused);
    EXPECT_EQ(response.error().message, "Недопустимая переадресация");
    // The policy got the peer's address, so the connection to it existed; the refusal has to come
    // before the request is written to it.
    ASSERT_EQ(received.size(), before + 1) << "the refused address got no request";
    EXPECT_EQ(received.back().path, "/a");
  }
}

TEST_F(HttpClientTest, CancelEndsAStalledWaitPromptly) {
  script_stalls();
  // Longer than the 30 s stall, so a prompt end can only come from the token.
  const auto patient = client({.time_outs = {.read = 60s}});

  // The first round cancels while a body is being read, the second while `get` still waits for the
  // head.
  for (const bool in_head : {false, true}) {
    SCOPED_TRACE(in_head);
    // A token made anew each round, since a cancelled one would end the next request at once.
    CancelToken cancel;
    // Filled in the body round only, where the response must exist before the cancelling thread
    // starts.
    std::optional<Result<Response>> response;
    if (!in_head) {
      response = get(patient, "/stall-body", cancel);
      ASSERT_TRUE(*response) << response->error();
    }
    const auto start = std::chrono::steady_clock::now();
    // Captures a copy of the token: cancelling the copy must also end the request that holds the
    // original.
    std::jthread canceller([cancel] {
      std::this_thread::sleep_for(200ms);
      cancel.cancel();
    });
    const auto error =
        in_head ? get(patient, "/stall-head", cancel).error() : read_all(**response).error();
    EXPECT_EQ(error.code, codes::kCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
}

TEST_F(HttpClientTest, OneClientServesSeveralRequestsAtOnce) {
  ScriptedAnswer answer;
  answer.body = bytes(1024 * 1024);
  server_->answer("/shared", answer);
  const auto shared = client();
  // Sized up front and not resized afterwards, so the threads' references to its elements stay
  // valid.
  std::vector<Result<std::string>> bodies(4);
  {
    // Leaving this scope joins all the threads, so the comparison below reads finished results.
    std::vector<std::jthread> readers;
    for (auto& body : bodies) {
      // Each thread has its own copy of the client and writes to its own element, so the test
      // needs no lock.
      readers.emplace_back([&, copy = shared] {
        auto response = get(copy, "/shared");
        body = response ? read_all(*response) : std::unexpected(response.error());
      });
    }
  }
  for (const auto& body : bodies) EXPECT_EQ(body, answer.body);
}

TEST_F(HttpClientTest, TokenCancelledBeforehandSendsNothing) {
  server_->answer("/x", {.body = "x"});
  CancelToken cancel;
  // Cancelled before `get` is called, so the empty log shows that the token is checked before
  // anything is sent.
  cancel.cancel();
  auto response = get(client(), "/x", cancel);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().code, codes::kCancelled);
  EXPECT_TRUE(server_->received().empty());
}

TEST_F(HttpClientTest, SystemStoreRefusesTheTestCertificate) {
  server_->answer("/x", {.body = "x"});
  // Bypasses the fixture's `client`, which would add the test CA and make the certificate
  // acceptable.
  auto system_store = Client::create({});
  ASSERT_TRUE(system_store) << system_store.error();
  auto response = get(*system_store, "/x");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().code, codes::kTransferFailed);
}

TEST_F(HttpClientTest, ResponseHeadIsCapped) {
  // The cap counts the whole head: status line, every header line and the
  // blank line; the server's own lines take some 100 bytes besides ours.
  struct Case {
    std::size_t value_bytes;
    bool passes;
  };
  // 3000 filler bytes plus about 100 stay below the cap of 4096, while 5000 exceed it by
  // themselves.
  for (const auto [value_bytes, passes] : {Case{3000, true}, Case{5000, false}}) {
    SCOPED_TRACE(value_bytes);
    server_->answer("/head", {.headers = {{"X-Filler", std::string(value_bytes, 'f')}}});
    auto response = get(client({.max_header_bytes = 4096}), "/head");
    EXPECT_EQ(response.has_value(), passes);
    if (!passes) {
      EXPECT_EQ(response.error().code, codes::kTransferFailed);
    }
  }
}

TEST_F(HttpClientTest, RequestsTheClientWillNotSendAreRefusedBeforeAnyConnection) {
  const auto address = *url::parse(server_->url("/x"));
  auto with_user = address;
  with_user.username = "someone";
  // In order: credentials in the address, a line break in a value that would add a header of its
  // own, a colon inside a name, and a header that the client sets itself, here in lower case.
  const std::vector<Request> refused = {
      {with_user, {}},
      {address, {{"X-Bad", "line\r\nInjected: yes"}}},
      {address, {{"Bad:Name", "value"}}},
      {address, {{"accept-encoding", "gzip"}}},
  };
  for (const auto& bad : refused) {
    auto response = client().get(bad, {});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, codes::kRequestInvalid);
  }
  // None of the four reached the server, so the checks come before sending.
  EXPECT_TRUE(server_->received().empty());
  auto other_scheme = client().get(request("ftp://127.0.0.1/x"), {});
  ASSERT_FALSE(other_scheme);
  EXPECT_EQ(other_scheme.error().code, codes::kSchemeRefused);
}

TEST_F(HttpClientTest, CallersHeadersAreSent) {
  server_->answer("/x", {.body = "x"});
  auto response = client().get({*url::parse(server_->url("/x")), {{"X-Trace", "7"}}}, {});
  ASSERT_TRUE(response) << response.error();
  const auto received = server_->received();
  ASSERT_EQ(received.size(), 1u);
  // Expects the header exactly once, with name and value spelled as given.
  EXPECT_TRUE(std::ranges::count(received[0].headers,
                                 std::pair<std::string, std::string>("X-Trace", "7")) == 1);
}

}  // namespace
}  // namespace vorlane_http
