/*
 * Drives the command dispatcher with stub bodies and checks which body a name reaches, on which
 * thread, and what comes back when the arguments or the body are missing. The fixture fills its
 * table from kCommands, picking an inline or a task stub by the entry's run mode, and the stub
 * answers the command's name plus a tag for its thread. stub_call records the calling thread
 * before it hands the call over, then waits on a promise that the responder fulfils.
 */
#include "vorlane_desktop/dispatch/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "command_harness.hpp"
#include "vorlane_desktop/dispatch/command_table.hpp"

namespace vorlane_desktop::testing {
namespace {

using dispatch::BodyTable;
using dispatch::CommandAnswer;
using dispatch::CommandCall;
using dispatch::CommandContext;
using dispatch::RunMode;

// Every body answers its own command's name and the thread it ran on.
class DispatcherTest : public CommandTest {
 protected:
  // The dispatcher is built while stubs_ is still empty and the loop fills the table afterwards,
  // so it has to see bodies added after its construction.
  DispatcherTest() : stubs_dispatcher_(stubs_, context_) {
    for (const auto& entry : dispatch::kCommands) {
      if (entry.runs == RunMode::inline_reply) {
        stubs_.add(std::string(entry.name), dispatch::InlineBody(inline_stub));
      } else {
        stubs_.add(std::string(entry.name), dispatch::TaskBody(task_stub));
      }
    }
  }
  static CommandAnswer inline_stub(CommandContext&, const CommandCall& call) {
    return {true, json::to_compact(call.command + "@" + thread_name())};
  }
  // The call is taken by value so that it lives in the coroutine frame; a reference could dangle
  // once handle has returned.
  static asio::awaitable<CommandAnswer> task_stub(CommandContext&, CommandCall call) {
    co_return CommandAnswer{true, json::to_compact(call.command + "@" + thread_name())};
  }
  static std::string thread_name() {
    return std::this_thread::get_id() == caller() ? "caller" : "runtime";
  }
  // A function-local static lets the static stubs read it without a fixture. It keeps its value
  // between tests, so whoever sends a call sets it first.
  static std::thread::id& caller() {
    static std::thread::id id;
    return id;
  }
  Called stub_call(const std::string& command, const std::string& arguments = R"({"request":1})") {
    caller() = std::this_thread::get_id();
    // Shared with the responder, so an answer that comes after the wait below has given up still
    // finds a live promise.
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto future = promise->get_future();
    dispatch::Responder responder([promise](CommandAnswer a) { promise->set_value(a); });
    Called out;
    out.handled = stubs_dispatcher_.handle({command, arguments, "main", responder});
    // A released call should get no answer, so 50 ms is enough to catch a stray one; a handled
    // call gets 30 s. On a timeout out.answer stays empty.
    if (future.wait_for(std::chrono::milliseconds(out.handled ? 30000 : 50)) ==
        std::future_status::ready)
      out.answer = future.get();
    return out;
  }

  BodyTable stubs_;
  dispatch::Dispatcher stubs_dispatcher_;
};

TEST_F(DispatcherTest, EveryNameReachesItsOwnBodyInItsRunMode) {
  for (const auto& entry : dispatch::kCommands) {
    const std::string name(entry.name);
    auto got = stub_call(name);
    ASSERT_TRUE(got.handled) << name;
    ASSERT_TRUE(got.answer) << name;
    const std::string where = entry.runs == RunMode::inline_reply ? "caller" : "runtime";
    EXPECT_EQ(got.value(), name + "@" + where);
  }
}

TEST_F(DispatcherTest, WorkingFolderIsAnsweredBeforeHandleReturns) {
  caller() = std::this_thread::get_id();
  std::optional<CommandAnswer> seen;
  dispatch::Responder responder([&](CommandAnswer a) { seen = std::move(a); });
  ASSERT_TRUE(
      stubs_dispatcher_.handle({"working_folder", R"({"request":null})", "main", responder}));
  // Checked without any wait, so a body that was merely queued to another thread would leave this
  // empty.
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->json, R"("working_folder@caller")");
}

TEST_F(DispatcherTest, UnknownNamesAreReleasedUnanswered) {
  // Near misses in case, trailing space and length, so folding, trimming or prefix matching would
  // show up as a handled call.
  for (const char* name : {"", "Cleanup", "cleanup ", "get_jo", "search",
                           "validation_rollback_modulesx", "list_job", "host_infos"}) {
    auto got = stub_call(name);
    EXPECT_FALSE(got.handled) << name;
    EXPECT_FALSE(got.answer) << name;
  }
}

TEST_F(DispatcherTest, ArgumentsThatAreNoObjectGetTheMissingKeyText) {
  // Valid JSON that is no object and text that does not parse, such as a lone brace, end in the
  // same refusal.
  for (const char* arguments : {"[]", "null", "1", "\"request\"", "{", ""}) {
    for (const char* name : {"get_job", "working_folder"}) {
      auto got = stub_call(name, arguments);
      ASSERT_TRUE(got.answer) << name << " " << arguments;
      EXPECT_FALSE(got.answer->resolved);
      EXPECT_EQ(got.value(), std::string("invalid args `request` for command `") + name +
                                 "`: command " + name + " missing required key request");
    }
  }
}

TEST_F(DispatcherTest, AKnownNameWithoutABodyAnswersAWiringFault) {
  // Both names are in kCommands, so handle still returns true and the fault arrives as an
  // unresolved answer.
  BodyTable empty;
  dispatch::Dispatcher dispatcher(empty, context_);
  for (const char* name : {"get_job", "working_folder"}) {
    std::promise<CommandAnswer> promise;
    auto future = promise.get_future();
    dispatch::Responder responder([&](CommandAnswer a) { promise.set_value(a); });
    ASSERT_TRUE(dispatcher.handle({name, "{}", "main", responder}));
    const auto answer = future.get();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, json::to_compact(dispatch::body_missing()));
  }
  EXPECT_EQ(dispatch::body_missing().code, "internal_error");
}

TEST_F(DispatcherTest, TheProgramsGroupsLeaveOnlyTheWorkingFolderOwnersCommandsOpen) {
  // `bodies_` holds the library and placeholder groups; the rest belong to
  // the working folder, shell and validation groups.
  const std::set<std::string> others = {
      "working_folder", "choose_working_folder", "move_working_folder", "host_info",
      "open_external",  "open_donation",         "validation_finish",   "validation_source"};
  for (const auto& entry : dispatch::kCommands) {
    const std::string name(entry.name);
    // Compares both ways: a missing body must be listed, and a listed name must have no body.
    EXPECT_EQ(bodies_.find(name) == nullptr, others.contains(name)) << name;
  }
  // Catches what the loop cannot see, a body stored under a name that kCommands lacks.
  EXPECT_EQ(bodies_.size() + others.size(), dispatch::kCommands.size());
}

TEST_F(DispatcherTest, TwoCallsOfOneCommandRunAtOnce) {
  // Both bodies wait for each other, so they can only end when both run.
  BodyTable table;
  auto arrived = std::make_shared<std::atomic<int>>(0);
  // The capture lives in the stored lambda and not in the coroutine frame, so the stored body has
  // to outlive its runs.
  table.add("cleanup", dispatch::TaskBody([arrived](CommandContext&,
                                                    CommandCall) -> asio::awaitable<CommandAnswer> {
              ++*arrived;
              // If the calls ran one after the other, the first would give up after 10 s and
              // answer 1, failing the test instead of hanging it.
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (arrived->load() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
              co_return CommandAnswer{true, std::to_string(arrived->load())};
            }));
  dispatch::Dispatcher dispatcher(table, context_);
  std::promise<CommandAnswer> first, second;
  dispatcher.handle(
      {"cleanup", "{}", "main", dispatch::Responder([&](CommandAnswer a) { first.set_value(a); })});
  dispatcher.handle({"cleanup", "{}", "main",
                     dispatch::Responder([&](CommandAnswer a) { second.set_value(a); })});
  // Waiting starts after both calls are sent; waiting between them would keep the second from ever
  // arriving in time.
  EXPECT_EQ(first.get_future().get().json, "2");
  EXPECT_EQ(second.get_future().get().json, "2");
}

}  // namespace
}  // namespace vorlane_desktop::testing
