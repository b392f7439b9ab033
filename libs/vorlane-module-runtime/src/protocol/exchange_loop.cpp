#include "vorlane_module_runtime/protocol/exchange_loop.hpp"

#include <optional>

#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_module_runtime/process/unexpected_message.hpp"
#include "vorlane_module_runtime/protocol/identity.hpp"

namespace vorlane_module_runtime::protocol {

namespace {

using Clock = std::chrono::steady_clock;
using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::wire::WireEnvelopeV1;

// Strict: an elapsed time equal to the limit passes.
bool past(Clock::time_point since, std::chrono::milliseconds limit) {
  return Clock::now() - since > limit;
}

// The state of one conversation; `run` drives it.
class Conversation {
 public:
  explicit Conversation(const ExchangeLoop& loop) : loop_(loop), start_(Clock::now()) {}

  Result<void> run() {
    for (;;) {
      VORLANE_TRY(check_cancel_and_limits());
      auto received = loop_.channel.receive_for(kLoopTick);
      if (std::holds_alternative<EnvelopeChannel::Empty>(received)) continue;
      if (std::holds_alternative<EnvelopeChannel::Closed>(received)) {
        return fail("worker_exited", "Канал worker закрыт");
      }
      auto& item = std::get<ChannelItem>(received);
      if (!item) return std::unexpected(std::move(item).error());
      auto ended = handle(*item);
      if (!ended) return std::unexpected(last_word_or(std::move(ended).error()));
      if (*ended) return {};
    }
  }

 private:
  // A write that found the worker's input closed hides why the worker went:
  // a worker that fails reports its error and exits, which may come before
  // the host's last line reached it. Its output is read on, for at most the
  // cancel grace, for an "error" it wrote; without one the write's own
  // failure stands.
  AppError last_word_or(AppError failure) {
    if (!loop_.writer.input_closed()) return failure;
    const auto until = Clock::now() + loop_.invocation.cancel_grace;
    while (Clock::now() <= until) {
      auto received = loop_.channel.receive_for(kLoopTick);
      if (std::holds_alternative<EnvelopeChannel::Empty>(received)) continue;
      if (std::holds_alternative<EnvelopeChannel::Closed>(received)) break;
      const auto& item = std::get<ChannelItem>(received);
      if (!item) break;  // its output ended without a last word
      if (item->type == "error") return worker_error(*item);
    }
    return failure;
  }

  // The worker's own error as it gave it, less the job id, which is not ours
  // to report; a body that is no error is invalid_data.
  static AppError worker_error(const WireEnvelopeV1& envelope) {
    auto error = vorlane_model::json::from_value<AppError>(envelope.body);
    if (!error) return AppError(error.error());
    error->job_id.reset();
    return std::move(*error);
  }

  Result<void> check_cancel_and_limits() {
    if (loop_.cancel.is_cancelled() && !cancel_instant_) {
      if (hello_accepted_) (void)loop_.writer.send("cancel", nullptr);
      cancel_instant_ = Clock::now();
    }
    if (cancel_instant_ && past(*cancel_instant_, loop_.invocation.cancel_grace)) {
      return fail("cancelled", "Worker принудительно остановлен после отмены");
    }
    if (hello_accepted_ && past(loop_.clock.last(), loop_.invocation.heartbeat_timeout)) {
      return fail("worker_heartbeat_timeout", "Worker перестал отвечать");
    }
    if (!hello_accepted_ && past(start_, loop_.invocation.handshake_timeout)) {
      return fail("worker_handshake_timeout", "Worker не ответил на handshake");
    }
    return {};
  }

  // True when the message ended the run successfully.
  Result<bool> handle(const WireEnvelopeV1& envelope) {
    if (!hello_accepted_) {
      VORLANE_TRY(accept_hello(envelope));
      return false;
    }
    if (envelope.type == "error") return std::unexpected(worker_error(envelope));
    if (envelope.type == "complete") {
      VORLANE_TRY(loop_.cancel.check());
      VORLANE_TRY(loop_.spec.on_complete(envelope.body));
      return true;
    }
    if (envelope.type == "artifact" && loop_.spec.on_artifact) {
      VORLANE_TRY(loop_.spec.on_artifact(envelope.body, loop_.writer));
      return false;
    }
    return std::unexpected(process::unexpected_message());
  }

  Result<void> accept_hello(const WireEnvelopeV1& envelope) {
    VORLANE_TRY(hello(envelope, {loop_.invocation.module_ref, loop_.nonce, loop_.manifest_sha256,
                                 loop_.spec.contract_key, loop_.spec.contract_version}));
    loop_.clock.touch();
    VORLANE_TRY(loop_.cancel.check());
    VORLANE_TRY(loop_.writer.send(loop_.spec.start_type, loop_.spec.grant));
    hello_accepted_ = true;
    return {};
  }

  const ExchangeLoop& loop_;
  Clock::time_point start_;
  std::optional<Clock::time_point> cancel_instant_;
  bool hello_accepted_ = false;
};

}  // namespace

Result<void> ExchangeLoop::run() {
  return Conversation(*this).run();
}

}  // namespace vorlane_module_runtime::protocol
