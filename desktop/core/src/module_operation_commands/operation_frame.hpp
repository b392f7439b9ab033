#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/dispatch/command_call.hpp"
#include "vorlane_desktop/module_operation_commands/module_control_state.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_model/error/app_error.hpp"

// The frame the module management commands share: the envelope decoded (the
// framework's refusal text when it does not read), the version tested, the
// command's own checks that need no service, the service taken from
// ModuleControlState (module_runtime_unconfigured while its slot is empty
// or closed), the work done on the task thread or on the blocking pool, the
// result answered in the reply envelope with t_service_ms 0. Private to the
// module management commands.
namespace vorlane_desktop::module_operation_commands::detail {

using Service = std::shared_ptr<module_operations::ModuleOperations>;
template <class T>
using Result = vorlane_model::error::Result<T>;

// Where the work runs. A removal on the pool that ends without a result is
// module_operation_failed "Не удалось завершить удаление модуля"; any other
// pool work that does is internal_error "Фоновая операция завершилась с
// ошибкой".
enum class Runs { on_task, on_pool, removal_on_pool };

[[nodiscard]] inline vorlane_model::error::AppError removal_failed() {
  return vorlane_model::error::AppError("module_operation_failed",
                                        "Не удалось завершить удаление модуля");
}

// The service of the shared state; a state that was never registered counts
// as an empty slot.
[[nodiscard]] inline Result<Service> service_of(dispatch::CommandContext& context) {
  static const ModuleControlState kEmpty;
  auto state = context.state.find<ModuleControlState>();
  return operations(state ? *state : kEmpty);
}

// The checks of a command that has none beyond the envelope.
struct NoCheck {
  template <class Data>
  std::optional<vorlane_model::error::AppError> operator()(const Data&) const {
    return std::nullopt;
  }
};

// The request's data and the service, once `check(data)` passed and the
// slot held the service; else the answer to give.
template <class Data>
struct Opened {
  Service service;
  Data data;
};
template <class Data, class Check>
[[nodiscard]] std::expected<Opened<Data>, dispatch::CommandAnswer> open_operation(
    dispatch::CommandContext& context, const dispatch::CommandCall& call, Check check) {
  auto data = commands::open_request<Data>(call);
  if (!data) return std::unexpected(std::move(data).error());
  if (auto refused = check(*data)) return std::unexpected(commands::failure(std::move(*refused)));
  auto service = service_of(context);
  if (!service) return std::unexpected(commands::failure(std::move(service).error()));
  return Opened<Data>{std::move(*service), std::move(*data)};
}

// `work(service, data)` answered, on the task thread or on the pool. On the
// pool the answer is made there: asio needs a result it can default-make,
// which the service's records are not.
template <class Data, class Work>
asio::awaitable<dispatch::CommandAnswer> run_work(dispatch::CommandContext& context, Runs runs,
                                                  Opened<Data> opened, Work work) {
  if (runs == Runs::on_task)
    co_return commands::reply(work(*opened.service, std::move(opened.data)));
  // A named closure: g++ 12 destroys a closure built inside the co_await
  // expression twice.
  auto task = [opened = std::move(opened), work]() mutable {
    return Result<dispatch::CommandAnswer>(
        commands::reply(work(*opened.service, std::move(opened.data))));
  };
  auto answered = co_await runtime::blocking(context.runtime, std::move(task));
  if (!answered) {
    co_return commands::failure(runs == Runs::removal_on_pool ? removal_failed()
                                                              : std::move(answered).error());
  }
  co_return std::move(*answered);
}

template <class Data, class Check, class Work>
asio::awaitable<dispatch::CommandAnswer> run_operation(dispatch::CommandContext& context,
                                                       dispatch::CommandCall call, Runs runs,
                                                       Check check, Work work) {
  auto opened = open_operation<Data>(context, call, check);
  if (!opened) co_return std::move(opened).error();
  co_return co_await run_work(context, runs, std::move(*opened), work);
}

// A body of the frame; the coroutine takes its arguments by value, so the
// body's closure may go away while the task runs.
template <class Data, class Work, class Check = NoCheck>
[[nodiscard]] dispatch::TaskBody operation_body(Runs runs, Work work, Check check = {}) {
  return [runs, work, check](dispatch::CommandContext& context, dispatch::CommandCall call) {
    return run_operation<Data>(context, std::move(call), runs, check, work);
  };
}

}  // namespace vorlane_desktop::module_operation_commands::detail
