/*
 * Fetches one address with a libcurl easy handle driven through a multi handle. start configures
 * the handle and adds it; await_head and next_chunk then go through run_until, which repeats step
 * until the wanted data is there, the transfer ends or a limit is hit. While step runs
 * curl_multi_perform, libcurl calls on_header, on_body and on_connected, which fill head_, body_
 * and failure_. A callback that refuses records its error in failure_ first, and collect_finished
 * keeps that error over libcurl's own.
 */
#include "transfer.hpp"

#include <sys/socket.h>

#include <algorithm>

#include "vorlane_http/http_error.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_http::detail {

namespace error = vorlane_model::error;

namespace {

// How long one look at the sockets may block: the CancelToken and the
// time-outs are looked at between two looks.
constexpr int kPollMilliseconds = 20;

template <class Value>
bool set(CURL* easy, CURLoption option, Value value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

bool set_trust(CURL* easy, const ClientOptions& options) {
  if (!options.test_ca_pem) return true;
  // CURL_BLOB_COPY makes libcurl take its own copy, so neither the local blob nor the PEM text has
  // to outlive this call.
  curl_blob blob{const_cast<char*>(options.test_ca_pem->data()), options.test_ca_pem->size(),
                 CURL_BLOB_COPY};
  // Only the test CA: neither the system's file nor its folder is read.
  return set(easy, CURLOPT_CAINFO_BLOB, &blob) && set(easy, CURLOPT_CAINFO, nullptr) &&
         set(easy, CURLOPT_CAPATH, nullptr);
}

bool set_limits(CURL* easy, const ClientOptions& options) {
  if (!options.time_outs.connect) return true;
  return set(easy, CURLOPT_CONNECTTIMEOUT_MS,
             static_cast<long>(options.time_outs.connect->count()));
}

// libcurl opens its connections without close-on-exec; the program starts
// children from other threads at any time (WebKit's processes, worker
// modules), and one started during a transfer would keep the connection.
curl_socket_t open_close_on_exec(void*, curlsocktype, curl_sockaddr* address) {
  // SOCK_CLOEXEC sets the flag as the socket is made; a separate fcntl would leave a gap in which
  // another thread could start a child.
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

bool set_request(CURL* easy, const TransferSettings& settings, const std::string& url) {
  const char* protocols = settings.options.allow_http ? "http,https" : "https";
  // libcurl does not copy the resolve and header lists, so both must live as long as the handle
  // uses them; the URL string is copied.
  if (settings.resolve && !set(easy, CURLOPT_RESOLVE, settings.resolve)) return false;
  // Redirects are not followed here: a 302 comes back as a head of its own, so the next address
  // can get its own Transfer and peer check.
  return set(easy, CURLOPT_URL, url.c_str()) && set(easy, CURLOPT_HTTPGET, 1L) &&
         set(easy, CURLOPT_FOLLOWLOCATION, 0L) && set(easy, CURLOPT_PROTOCOLS_STR, protocols) &&
         set(easy, CURLOPT_NOSIGNAL, 1L) && set(easy, CURLOPT_PROXY, "") &&
         set(easy, CURLOPT_OPENSOCKETFUNCTION, &open_close_on_exec) &&
         set(easy, CURLOPT_HTTPHEADER, settings.headers) &&
         set(easy, CURLOPT_USERAGENT, "Vorlane") && set(easy, CURLOPT_SSL_VERIFYPEER, 1L) &&
         set(easy, CURLOPT_SSL_VERIFYHOST, 2L) &&
         set(easy, CURLOPT_BUFFERSIZE, Transfer::kReceiveBufferBytes);
}

error::AppError failure_of(CURLcode code, const char* text) {
  const std::string reason = *text != '\0' ? text : curl_easy_strerror(code);
  if (code == CURLE_OPERATION_TIMEDOUT) return http_error(codes::kTimeout, reason);
  if (code == CURLE_UNSUPPORTED_PROTOCOL) return http_error(codes::kSchemeRefused, reason);
  return http_error(codes::kTransferFailed, reason);
}

}  // namespace

Transfer::Transfer(CURLM* multi, EasyHandle easy, std::size_t max_header_bytes)
    : multi_(multi), easy_(std::move(easy)), head_(max_header_bytes) {
  // on_body accepts data while body_ is below 65536 bytes, so it ends at 65535 + 65536 = 131071 at
  // most, and the reserved 131072 avoid a reallocation.
  body_.reserve(kChunkBytes + kReceiveBufferBytes);
}

Transfer::~Transfer() {
  // The easy handle must leave the multi handle before easy_ cleans it up, which happens after
  // this body; multi_ must therefore still be open.
  curl_multi_remove_handle(multi_, easy_.get());
}

error::Result<std::unique_ptr<Transfer>> Transfer::start(
    CURLM* multi, const TransferSettings& settings, const std::string& url,
    const vorlane_model::url::Url* redirect_target) {
  EasyHandle easy(curl_easy_init());
  if (!easy) return std::unexpected(http_error(codes::kClientFailed, "curl_easy_init"));
  // The object goes on the heap before the options are set, because libcurl stores its address for
  // the callbacks and the error buffer. From here each early return also runs the destructor.
  std::unique_ptr<Transfer> transfer(
      new Transfer(multi, std::move(easy), settings.options.max_header_bytes));
  CURL* handle = transfer->easy_.get();
  const bool configured = set_request(handle, settings, url) &&
                          set_trust(handle, settings.options) &&
                          set_limits(handle, settings.options) &&
                          set(handle, CURLOPT_ERRORBUFFER, transfer->error_text_) &&
                          set(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header) &&
                          set(handle, CURLOPT_HEADERDATA, transfer.get()) &&
                          set(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body) &&
                          set(handle, CURLOPT_WRITEDATA, transfer.get()) &&
                          transfer->watch_redirect_peer(settings.options, redirect_target);
  if (!configured) return std::unexpected(http_error(codes::kClientFailed, "curl_easy_setopt"));
  if (curl_multi_add_handle(multi, handle) != CURLM_OK)
    return std::unexpected(http_error(codes::kClientFailed, "curl_multi_add_handle"));
  transfer->last_bytes_ = Clock::now();
  return transfer;
}

bool Transfer::watch_redirect_peer(const ClientOptions& options,
                                   const vorlane_model::url::Url* target) {
  if (!target || !options.redirect_peer_policy) return true;
  // The policy is held by pointer, so options must outlive this transfer, while the target is
  // copied.
  peer_policy_ = &*options.redirect_peer_policy;
  redirect_target_ = *target;
  return set(easy_.get(), CURLOPT_PREREQFUNCTION, &Transfer::on_connected) &&
         set(easy_.get(), CURLOPT_PREREQDATA, this);
}

// libcurl calls this once the connection is there (made or reused) and
// before the request goes out.
int Transfer::on_connected(void* self, char* peer_ip, char* local_ip, int peer_port,
                           int local_port) {
  (void)local_ip, (void)peer_port, (void)local_port;
  auto& transfer = *static_cast<Transfer*>(self);
  const auto decision =
      (*transfer.peer_policy_)(RedirectPeer{*transfer.redirect_target_, peer_ip ? peer_ip : ""});
  if (!decision.refusal) return CURL_PREREQFUNC_OK;
  // libcurl then reports the abort as an error of its own, which collect_finished passes over
  // because failure_ is already set.
  transfer.failure_ = error::AppError(codes::kRedirectRefused, *decision.refusal);
  return CURL_PREREQFUNC_ABORT;
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.last_bytes_ = Clock::now();
  auto taken = transfer.head_.take({data, size * count});
  if (taken) return size * count;
  transfer.failure_ = std::move(taken).error();
  return 0;  // makes libcurl stop the transfer
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.last_bytes_ = Clock::now();
  // The check looks at what is stored before this piece: with 60000 bytes held, 16384 more are
  // taken to make 76384, and the next call pauses.
  if (transfer.body_.size() >= kChunkBytes) {
    // libcurl keeps these bytes and hands them again once unpaused.
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  transfer.body_.insert(transfer.body_.end(), bytes, bytes + size * count);
  return size * count;
}

error::Result<void> Transfer::await_head(const WaitLimits& limits) {
  VORLANE_TRY(run_until(limits, [this] { return head_.done(); }));
  if (head_.done()) return {};
  // libcurl ended the transfer without a head and without an error.
  return std::unexpected(http_error(codes::kTransferFailed, "no response head"));
}

error::Result<std::span<const std::uint8_t>> Transfer::next_chunk(const WaitLimits& limits) {
  // The bytes are dropped only now, since the caller's span pointed into body_; clear keeps the
  // capacity for the next chunk.
  if (body_handed_out_) {
    body_.clear();
    body_handed_out_ = false;
  }
  if (paused_) {
    // paused_ is reset before curl_easy_pause because that call may run on_body at once. If body_
    // is already full, as it can be right after await_head, on_body sets paused_ again; a later
    // reset would lose that and leave the transfer paused.
    paused_ = false;
    const CURLcode resumed = curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
    if (resumed != CURLE_OK && !failure_) failure_ = failure_of(resumed, "");
  }
  VORLANE_TRY(run_until(limits, [this] { return !body_.empty(); }));
  // An empty body_ here means the transfer ended, which the caller sees as an empty span.
  body_handed_out_ = !body_.empty();
  return std::span<const std::uint8_t>(body_);
}

template <class Ready>
error::Result<void> Transfer::run_until(const WaitLimits& limits, Ready ready) {
  const auto wait_start = Clock::now();
  for (bool first = true;; first = false) {
    if (limits.cancel.is_cancelled()) return std::unexpected(http_error(codes::kCancelled));
    // A caller that reads too slowly runs out of time too, not only a slow
    // server; bytes of a body that ended in time are still handed out.
    if (!finished_ && limits.deadline && Clock::now() >= *limits.deadline)
      return std::unexpected(http_error(codes::kTimeout, "total time-out"));
    // What arrived before a failure is handed out first.
    if (ready()) return {};
    if (failure_) return std::unexpected(*failure_);
    if (finished_) return {};
    VORLANE_TRY(check_read_stall(limits, wait_start));
    // The first pass skips the poll, so pending work runs at once and not after up to 20 ms.
    VORLANE_TRY(step(!first));
  }
}

error::Result<void> Transfer::check_read_stall(const WaitLimits& limits,
                                               Clock::time_point wait_start) {
  const auto now = Clock::now();
  if (!sent_at_) {
    // The read time-out starts once the connection is made and the request
    // about to be sent; connecting has its own time-out.
    curl_off_t pretransfer = 0;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK &&
        pretransfer > 0)
      sent_at_ = now;
  }
  if (!limits.read || !sent_at_) return {};
  // The latest of the three counts. With a read limit of 5 s, last bytes at 10 s and a new call at
  // 30 s, the wait fails at 35 s and not at once, so a pause by the caller is no stall.
  const auto since = std::max({wait_start, last_bytes_, *sent_at_});
  if (now - since >= *limits.read)
    return std::unexpected(http_error(codes::kTimeout, "read time-out"));
  return {};
}

error::Result<void> Transfer::step(bool poll_first) {
  if (poll_first) {
    // The poll returns early when a socket is ready and waits even when there is no socket yet, so
    // the loop does not spin during a name lookup.
    const CURLMcode polled = curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
    if (polled != CURLM_OK)
      return std::unexpected(http_error(codes::kTransferFailed, curl_multi_strerror(polled)));
  }
  int running = 0;
  const CURLMcode performed = curl_multi_perform(multi_, &running);
  if (performed != CURLM_OK)
    return std::unexpected(http_error(codes::kTransferFailed, curl_multi_strerror(performed)));
  collect_finished();
  return {};
}

void Transfer::collect_finished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE || message->easy_handle != easy_.get()) continue;
    finished_ = true;
    const CURLcode result = message->data.result;
    // A failure of our own (the header cap) stopped libcurl; it explains better.
    if (result != CURLE_OK && !failure_) failure_ = failure_of(result, error_text_);
  }
}

std::optional<std::uint64_t> Transfer::declared_length() const {
  curl_off_t length = -1;
  // libcurl gives -1 when no length is known, as for a chunked body, while 0 is a real length.
  if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::string Transfer::peer_address() const {
  char* address = nullptr;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_PRIMARY_IP, &address) != CURLE_OK || !address)
    return {};
  return address;
}

}  // namespace vorlane_http::detail
