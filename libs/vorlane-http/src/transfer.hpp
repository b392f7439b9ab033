#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "curl_handles.hpp"
#include "head_reader.hpp"
#include "vorlane_http/client_options.hpp"
#include "vorlane_http/response_headers.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/url/url.hpp"
#include "wait_limits.hpp"

namespace vorlane_http::detail {

// What every address of one request is sent with.
struct TransferSettings {
  const ClientOptions& options;
  curl_slist* headers;  // the request's header lines, kept by the caller
  curl_slist* resolve;  // ClientOptions::test_resolve as a list, kept by the caller
};

// The request of one address on a multi handle the caller owns (so that a
// redirect to the same server may reuse the connection). The body is held
// back by pausing the transfer, so at most one chunk is in memory. Not
// movable: libcurl's callbacks point at it. One thread at a time.
class Transfer {
 public:
  // Body bytes gathered before the transfer pauses; libcurl hands at most
  // kReceiveBufferBytes more in one callback.
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  static constexpr long kReceiveBufferBytes = 64 * 1024;

  // `redirect_target` is the address a redirect led to, null for the first
  // request; the redirect peer policy is asked about its connection.
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<Transfer>> start(
      CURLM* multi, const TransferSettings& settings, const std::string& url,
      const vorlane_model::url::Url* redirect_target);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Runs the transfer until its final response head has arrived.
  [[nodiscard]] vorlane_model::error::Result<void> await_head(const WaitLimits& limits);
  // The next body bytes, empty at the end; valid until the next call.
  [[nodiscard]] vorlane_model::error::Result<std::span<const std::uint8_t>> next_chunk(
      const WaitLimits& limits);

  [[nodiscard]] int status() const { return head_.status(); }
  [[nodiscard]] const ResponseHeaders& headers() const { return head_.headers(); }
  [[nodiscard]] std::optional<std::uint64_t> declared_length() const;
  [[nodiscard]] std::string peer_address() const;

 private:
  Transfer(CURLM* multi, EasyHandle easy, std::size_t max_header_bytes);

  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static int on_connected(void* self, char* peer_ip, char* local_ip, int peer_port, int local_port);
  [[nodiscard]] bool watch_redirect_peer(const ClientOptions& options,
                                         const vorlane_model::url::Url* target);

  template <class Ready>
  [[nodiscard]] vorlane_model::error::Result<void> run_until(const WaitLimits& limits, Ready ready);
  [[nodiscard]] vorlane_model::error::Result<void> check_read_stall(const WaitLimits& limits,
                                                                    Clock::time_point wait_start);
  [[nodiscard]] vorlane_model::error::Result<void> step(bool poll_first);
  void collect_finished();

  CURLM* multi_;
  EasyHandle easy_;
  char error_text_[CURL_ERROR_SIZE] = {};
  HeadReader head_;
  // Asked in on_connected; none for a first request.
  const RedirectPeerPolicy* peer_policy_ = nullptr;
  std::optional<vorlane_model::url::Url> redirect_target_;

  std::vector<std::uint8_t> body_;
  bool body_handed_out_ = false;
  bool paused_ = false;

  std::optional<Clock::time_point> sent_at_;  // first seen ready to send
  Clock::time_point last_bytes_;
  bool finished_ = false;
  std::optional<vorlane_model::error::AppError> failure_;
};

}  // namespace vorlane_http::detail
