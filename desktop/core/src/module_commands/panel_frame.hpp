#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <utility>

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/dispatch/command_call.hpp"
#include "vorlane_desktop/module_commands/module_ui_state.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"

// The frame every panel command shares: the envelope decoded (the
// framework's refusal text when it does not read), the version tested
// before the slot, the UI host taken from ModuleUiState, the work done
// inline or on the blocking pool, the result answered in the reply envelope
// with t_service_ms 0. Private to the panel commands.
namespace vorlane_desktop::module_commands::detail {

using Host = std::shared_ptr<module_service::ModuleUiService>;

// The UI host of the shared state, or none while its slot is empty; a state
// that was never registered counts as empty.
[[nodiscard]] inline std::optional<Host> host_of(dispatch::CommandContext& context) {
  auto state = context.state.find<ModuleUiState>();
  if (!state) return std::nullopt;
  return state->slot.get();
}

enum class Runs { inline_work, on_pool };

// A result that is a whole reply already (module_call's), answered as it is.
struct BareReply {
  vorlane_model::json::Value value;
};

template <class T>
[[nodiscard]] dispatch::CommandAnswer answer_of(vorlane_model::error::Result<T>&& outcome) {
  return commands::reply(std::move(outcome));
}
[[nodiscard]] inline dispatch::CommandAnswer answer_of(
    vorlane_model::error::Result<BareReply>&& outcome) {
  if (!outcome) return commands::failure(std::move(outcome).error());
  return {true, vorlane_model::json::to_compact(outcome->value)};
}

// `work(host, data, channel)` with the host present, `channel` the key of
// the bridge channel the call came through; `empty()` answers while the
// slot is empty (module_runtime_unconfigured for most commands).
template <class Data, class Work, class Empty>
asio::awaitable<dispatch::CommandAnswer> run_panel(dispatch::CommandContext& context,
                                                   dispatch::CommandCall call, Runs runs, Work work,
                                                   Empty empty) {
  auto data = commands::open_request<Data>(call);
  if (!data) co_return std::move(data).error();
  auto host = host_of(context);
  if (!host) co_return empty();
  if (runs == Runs::inline_work) co_return answer_of(work(**host, std::move(*data), call.channel));
  // The answer is made on the pool: asio needs a result it can default-make,
  // which the UI host's records are not. A named closure: g++ 12 destroys a
  // closure built inside the co_await expression twice.
  auto task = [host = std::move(*host), data = std::move(*data), channel = std::move(call.channel),
               work]() mutable {
    return vorlane_model::error::Result<dispatch::CommandAnswer>(
        answer_of(work(*host, std::move(data), channel)));
  };
  auto answered = co_await runtime::blocking(context.runtime, std::move(task));
  if (!answered) co_return commands::failure(std::move(answered).error());
  co_return std::move(*answered);
}

[[nodiscard]] inline dispatch::CommandAnswer unconfigured() {
  static const ModuleUiState kEmpty;
  return commands::failure(ui(kEmpty).error());
}

// A body of the frame; the coroutine takes its arguments by value, so the
// body's closure may go away while the task runs.
template <class Data, class Work, class Empty>
[[nodiscard]] dispatch::TaskBody panel_body(Runs runs, Work work, Empty empty) {
  return [runs, work, empty](dispatch::CommandContext& context, dispatch::CommandCall call) {
    return run_panel<Data>(context, std::move(call), runs, work, empty);
  };
}
template <class Data, class Work>
[[nodiscard]] dispatch::TaskBody panel_body(Runs runs, Work work) {
  return panel_body<Data>(runs, work, unconfigured);
}

}  // namespace vorlane_desktop::module_commands::detail
