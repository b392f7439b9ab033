#include "vorlane_desktop/core_update_commands/cancel_update.hpp"

#include <memory>

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::core_update_commands {

namespace {

using core_update_runtime::CoreUpdateRuntime;
using vorlane_model::error::Result;

// Under the step lock. The prepared update taken out is dropped on every
// path, which lets module operations and the engine's writes run again.
Result<void> cancel(CoreUpdateRuntime& core) {
  VORLANE_ASSIGN_OR_RETURN(auto step, core.begin_step(vorlane_model::import::CancelToken()));
  if (auto prepared = core.take_prepared()) {
    prepared->receipt.state = core_update_runtime::ReceiptState::cancelled;
    VORLANE_TRY(core.write_receipt(prepared->receipt));
  }
  (void)core.take_selection();
  return {};
}

}  // namespace

asio::awaitable<dispatch::CommandAnswer> cancel_core_update(dispatch::CommandContext& context,
                                                            dispatch::CommandCall call) {
  auto request = commands::open_request<service::NoData>(call);
  if (!request) co_return request.error();
  auto core = runtime_of(context.state);
  if (!core) co_return commands::failure(std::move(core).error());
  // A named local: g++ 12 destroys a lambda temporary inside a co_await
  // expression twice.
  auto work = [core = *core] { return cancel(*core); };
  co_return commands::reply(co_await runtime::blocking(context.runtime, std::move(work)));
}

}  // namespace vorlane_desktop::core_update_commands
