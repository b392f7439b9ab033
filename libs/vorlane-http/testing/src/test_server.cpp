#include "vorlane_http_testing/test_server.hpp"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vorlane_http::testing {

namespace error = vorlane_model::error;

namespace {

constexpr const char* kBodyType = "application/octet-stream";

// Loads the server's certificate and key from PEM into a TLS context.
bool use_certificates(SSL_CTX& context, const TestCertificates& certificates) {
  // The BIOs read the PEM strings in place without copying, so the strings must outlive them; both
  // are freed before this returns.
  BIO* certificate_bio =
      BIO_new_mem_buf(certificates.server_certificate_pem.data(),
                      static_cast<int>(certificates.server_certificate_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(certificates.server_key_pem.data(),
                                 static_cast<int>(certificates.server_key_pem.size()));
  X509* certificate =
      certificate_bio ? PEM_read_bio_X509(certificate_bio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = key_bio ? PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr) : nullptr;
  // The certificate goes in first, so OpenSSL also rejects a key that does not belong to it. The
  // context takes its own references, which is why both objects are freed below on success too;
  // the free functions accept null.
  const bool loaded = certificate && key && SSL_CTX_use_certificate(&context, certificate) == 1 &&
                      SSL_CTX_use_PrivateKey(&context, key) == 1 &&
                      SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION) == 1;
  X509_free(certificate);
  EVP_PKEY_free(key);
  BIO_free(certificate_bio);
  BIO_free(key_bio);
  return loaded;
}

HeaderFields fields_of(const httplib::Headers& headers) {
  return HeaderFields(headers.begin(), headers.end());
}

}  // namespace

// The handler and the listener thread hold raw pointers to this object, so it stays on the heap at
// one address while its owner changes.
struct TestServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::string scheme;
  int port = 0;
  std::jthread listener;

  mutable std::mutex mutex;
  std::condition_variable woken;
  bool stopping = false;                                                 // guarded by mutex
  std::map<std::string, std::shared_ptr<const ScriptedAnswer>> answers;  // guarded by mutex
  std::vector<ReceivedRequest> log;                                      // guarded by mutex

  // Waits `duration` unless the server stops first; true when it did not.
  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    // The wait gives up the mutex, so other requests go on meanwhile. The predicate makes a stop
    // that came before the wait end it at once.
    return !woken.wait_for(lock, duration, [this] { return stopping; });
  }

  std::shared_ptr<const ScriptedAnswer> take(const httplib::Request& request) {
    std::lock_guard lock(mutex);
    // Logged before the lookup, so a request that ends in 404 is in the log too.
    log.push_back({request.path, fields_of(request.headers)});
    const auto found = answers.find(request.path);
    return found == answers.end() ? nullptr : found->second;
  }

  // The piece of the body that starts at `offset`, after any wait due there;
  // false ends the response (and closes the connection).
  bool send_piece(const ScriptedAnswer& answer, std::size_t offset, httplib::DataSink& sink) {
    if (offset > 0 && answer.piece_pause.count() > 0 && !pause(answer.piece_pause)) return false;
    // An unset `stall_after` equals no offset, so such an answer does not stall.
    if (answer.stall_after == offset && !pause(answer.stall)) return false;
    // Reached when the declared length exceeds the body: with 60 bytes declared as 100, the call
    // at offset 60 ends the response short.
    if (offset >= answer.body.size()) return false;
    std::size_t end = std::min(answer.body.size(), offset + answer.piece_bytes);
    // Cuts the piece at the stall point so that a later call starts exactly there. With 100 bytes,
    // `piece_bytes` 64 and `stall_after` 10, the pieces are 0-10, the stall, 10-74 and 74-100.
    if (answer.stall_after && *answer.stall_after > offset)
      end = std::min(end, *answer.stall_after);
    return sink.write(answer.body.data() + offset, end - offset);
  }

  void serve(const httplib::Request& request, httplib::Response& response) {
    auto answer = take(request);
    if (!answer) {
      response.status = 404;
      return;
    }
    if (answer->head_pause.count() > 0 && !pause(answer->head_pause)) return;
    response.status = answer->status;
    for (const auto& [name, value] : answer->headers) response.set_header(name, value);
    if (answer->chunked) {
      // The lambda shares ownership of the answer, since it runs after `serve` has returned and
      // the path may have a new answer by then. Without a length, httplib keeps calling until
      // `done`.
      response.set_chunked_content_provider(
          kBodyType, [this, answer](std::size_t offset, httplib::DataSink& sink) {
            if (offset < answer->body.size()) return send_piece(*answer, offset, sink);
            sink.done();
            return true;
          });
      return;
    }
    const auto length = answer->declared_length.value_or(answer->body.size());
    // An empty body goes out without a provider, so piece pauses and stalls do not apply to it.
    if (length == 0) return response.set_content("", kBodyType);
    response.set_content_provider(
        length, kBodyType,
        [this, answer](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          return send_piece(*answer, offset, sink);
        });
  }
};

ScriptedAnswer ScriptedAnswer::redirect(int status, std::string location) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers = {{"Location", std::move(location)}};
  return answer;
}

TestServer::TestServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// `stopping` is set under the mutex so that no handler can miss the wake-up between its check and
// its sleep. Without it, the join would wait out a 30 s stall, because the loop ends only after
// its workers do.
TestServer::~TestServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->woken.notify_all();
  impl_->server->stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

error::Result<std::unique_ptr<TestServer>> TestServer::launch(std::unique_ptr<Impl> impl) {
  // A TLS server is invalid when `use_certificates` returned false.
  if (!impl->server->is_valid()) return error::fail("test_server_failed", "server not valid");
  impl->server->set_keep_alive_timeout(1);
  // One pattern catches every path, so answers can be added or replaced while the server runs.
  impl->server->Get(
      ".*", [raw = impl.get()](const httplib::Request& request, httplib::Response& response) {
        raw->serve(request, response);
      });
  impl->port = impl->server->bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) return error::fail("test_server_failed", "no port on 127.0.0.1");
  // The socket listens once bound, so requests wait for the loop to start.
  impl->listener = std::jthread([raw = impl.get()] { raw->server->listen_after_bind(); });
  // The move leaves `impl` null but the object in place, so the raw pointers taken above stay
  // valid.
  auto server = std::unique_ptr<TestServer>(new TestServer(std::move(impl)));
  // A server not yet running ignores `stop` and would never end; so it is
  // handed out only once its loop runs.
  for (int look = 0; look < 5000 && !server->impl_->server->is_running(); ++look)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server->impl_->server->is_running())
    return error::fail("test_server_failed", "the server loop did not start");
  return server;
}

error::Result<std::unique_ptr<TestServer>> TestServer::start_tls(
    const TestCertificates& certificates) {
  auto impl = std::make_unique<Impl>();
  impl->scheme = "https";
  impl->server = std::make_unique<httplib::SSLServer>(
      [&certificates](SSL_CTX& context) { return use_certificates(context, certificates); });
  return launch(std::move(impl));
}

error::Result<std::unique_ptr<TestServer>> TestServer::start_plain() {
  auto impl = std::make_unique<Impl>();
  impl->scheme = "http";
  impl->server = std::make_unique<httplib::Server>();
  return launch(std::move(impl));
}

void TestServer::answer(std::string path, ScriptedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  // Replaces any earlier answer for the path; a response already under way keeps the old one alive
  // through its shared pointer.
  impl_->answers[std::move(path)] = std::make_shared<const ScriptedAnswer>(std::move(answer));
}

// Takes no lock: scheme and port are set before the server is handed out and do not change
// afterwards.
std::string TestServer::url(std::string_view path) const {
  return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

std::vector<ReceivedRequest> TestServer::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

}  // namespace vorlane_http::testing
