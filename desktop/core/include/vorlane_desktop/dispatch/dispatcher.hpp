#pragma once

#include "vorlane_desktop/dispatch/body_table.hpp"
#include "vorlane_desktop/dispatch/command_call.hpp"
#include "vorlane_desktop/dispatch/invocation.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::dispatch {

// The one handler of every call from the page. It matches the name against
// the command table and starts the command's body: `inline` bodies on the
// calling thread, answered before `handle` returns; every other body as a
// task on the async runtime, answered by the task. It keeps nothing between
// calls and takes no lock.
//
// The bodies and the context must outlive every task that `handle` starts;
// the program keeps all three for the whole run.
class Dispatcher {
 public:
  Dispatcher(const BodyTable& bodies, CommandContext context)
      : bodies_(bodies), context_(context) {}

  // False for a name outside the table: the invocation is released
  // unanswered, so the framework answers with its own not-found error.
  bool handle(Invocation invocation) const;

 private:
  const BodyTable& bodies_;
  CommandContext context_;
};

// What a known command answers when no body was added for it. The program
// adds every group at start, so this only shows a wiring fault.
[[nodiscard]] vorlane_model::error::AppError body_missing();

}  // namespace vorlane_desktop::dispatch
