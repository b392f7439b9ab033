/*
 * Runs desktop commands against a real engine in tests, with the window framework replaced by one
 * that lives in memory. A test sends a command name and JSON arguments; the dispatcher looks the
 * body up in the table filled by the fixture, and the responder passes the answer back through a
 * future. Dialog answers, recorded calls and counters share one mutex, so command threads can
 * write them while the test thread reads. The engine helpers need open_library first, because the
 * constructor leaves the host, service and slot empty.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scripted_import_executor.hpp"
#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_desktop/commands/library_commands.hpp"
#include "vorlane_desktop/commands/module_placeholder_commands.hpp"
#include "vorlane_desktop/dispatch/dispatcher.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::testing {

namespace json = vorlane_model::json;

// The window framework in memory: dialogs answer what the test set up and
// remember how they were asked.
class MemoryFramework final : public app::Framework {
 public:
  explicit MemoryFramework(std::filesystem::path data) : data_(std::move(data)) {}

  vorlane_model::error::Result<std::filesystem::path> app_data_folder() const override {
    return data_;
  }
  vorlane_model::error::Result<std::filesystem::path> resource_folder() const override {
    return data_;
  }
  void emit(std::string_view, std::string) override {}
  // While dialogs are held, this plain pick becomes a held dialog and blocks its caller until the
  // test cancels it. The check takes and releases the mutex by itself, because open_files_dialog
  // locks the same non-recursive mutex again.
  std::vector<std::filesystem::path> pick_files(
      std::string_view title, const std::vector<app::FileFilter>& filters) override {
    if (holding()) {
      return waited<std::vector<std::filesystem::path>>(
          [&](PickedFiles done) { open_files_dialog(title, filters, std::move(done)); });
    }
    std::lock_guard lock(mutex_);
    titles_.emplace_back(title);
    filters_ = filters;
    // Queued answers go first. With turns {A, B} and a standing answer C, four picks in a row give
    // A, B, C and C.
    if (turns_.empty()) return files_;
    auto answer = std::move(turns_.front());
    turns_.pop_front();
    return answer;
  }
  std::optional<std::filesystem::path> pick_folder(std::string_view title) override {
    if (holding()) {
      return waited<std::optional<std::filesystem::path>>(
          [&](PickedFolder done) { open_folder_dialog(title, std::nullopt, std::move(done)); });
    }
    std::lock_guard lock(mutex_);
    titles_.emplace_back(title);
    return folder_;
  }
  std::optional<std::filesystem::path> pick_folder_from(
      std::string_view title, const std::filesystem::path& start) override {
    {
      std::lock_guard lock(mutex_);
      // Recorded before the pick itself, so a test can read the start even while the dialog is
      // still held open.
      starts_.push_back(start);
    }
    // The lock above has its own scope because pick_folder locks the same mutex; still holding it
    // here would deadlock.
    return pick_folder(title);
  }
  // Answered at once as the waiting dialogs would be, unless the test holds
  // dialogs open: then each stays open until `cancel_held_dialogs`.
  void open_files_dialog(std::string_view title, const std::vector<app::FileFilter>& filters,
                         PickedFiles done) override {
    {
      std::lock_guard lock(mutex_);
      if (holding_) {
        titles_.emplace_back(title);
        // The callback is stored under the same lock that saw holding_ set. Otherwise a cancel
        // could run between the two steps, and this dialog would wait in a list already drained.
        held_files_.push_back(std::move(done));
        return;
      }
    }
    // Reached with the mutex released, so the base class may call back into the pick functions,
    // which lock it.
    Framework::open_files_dialog(title, filters, std::move(done));
  }
  void open_folder_dialog(std::string_view title, const std::optional<std::filesystem::path>& start,
                          PickedFolder done) override {
    {
      std::lock_guard lock(mutex_);
      if (holding_) {
        // A held folder dialog leaves its title only; a start passed here does not reach starts().
        titles_.emplace_back(title);
        held_folders_.push_back(std::move(done));
        return;
      }
    }
    Framework::open_folder_dialog(title, start, std::move(done));
  }
  // From now on every dialog, waiting or not, stays open until
  // `cancel_held_dialogs`.
  void hold_dialogs() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Counts file and folder dialogs together. A test can poll it to learn that a command has
  // reached its dialog before cancelling.
  std::size_t held_dialogs() const {
    std::lock_guard lock(mutex_);
    return held_files_.size() + held_folders_.size();
  }
  // Every held dialog answers as cancelled; later ones answer at once.
  void cancel_held_dialogs() {
    std::vector<PickedFiles> files;
    std::vector<PickedFolder> folders;
    {
      std::lock_guard lock(mutex_);
      // Cleared in the same locked step that empties the lists, so no dialog can be added after
      // the swap and stay unanswered.
      holding_ = false;
      files.swap(held_files_);
      folders.swap(held_folders_);
    }
    // The callbacks run without the lock, since one may go on to open another dialog or query this
    // object. An empty list and an empty optional are the two forms of a cancelled answer.
    for (auto& done : files) done({});
    for (auto& done : folders) done(std::nullopt);
  }
  void show_message(app::MessageLevel, std::string_view, std::string_view) override {}
  // Only counts the request, so the test process goes on and the test can check exits()
  // afterwards.
  void request_exit(int) override {
    std::lock_guard lock(mutex_);
    ++exits_;
  }
  void request_restart() override {
    std::lock_guard lock(mutex_);
    ++restarts_;
  }
  // What the test put on the clipboard; unavailable until it put something.
  vorlane_model::error::Result<app::ClipboardContent> clipboard() override {
    std::lock_guard lock(mutex_);
    // Counted before the content is looked at, so reads that get the unavailable error count too.
    ++clipboard_reads_;
    return clipboard_;
  }

  void put_on_clipboard(vorlane_model::error::Result<app::ClipboardContent> content) {
    std::lock_guard lock(mutex_);
    clipboard_ = std::move(content);
  }
  int clipboard_reads() const {
    std::lock_guard lock(mutex_);
    return clipboard_reads_;
  }

  // Leaves queued file answers in place, and they are still used up first. Passing files alone
  // resets the folder answer to none, so folder dialogs then look cancelled.
  void answer_dialogs(std::vector<std::filesystem::path> files,
                      std::optional<std::filesystem::path> folder = std::nullopt) {
    std::lock_guard lock(mutex_);
    files_ = std::move(files);
    folder_ = std::move(folder);
  }
  // One answer for each file dialog in turn; once they are used up, the
  // answer of answer_dialogs.
  void answer_file_dialogs_in_turn(std::vector<std::vector<std::filesystem::path>> answers) {
    std::lock_guard lock(mutex_);
    // Replaces whatever is left of an earlier queue instead of adding to it.
    turns_.assign(answers.begin(), answers.end());
  }
  std::vector<std::string> titles() const {
    std::lock_guard lock(mutex_);
    return titles_;
  }
  // Where each folder dialog that was given a start opened.
  std::vector<std::filesystem::path> starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  // Filters of the latest file dialog that was answered without being held; a held one does not
  // update them.
  std::vector<app::FileFilter> filters() const {
    std::lock_guard lock(mutex_);
    return filters_;
  }
  int exits() const {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  int restarts() const {
    std::lock_guard lock(mutex_);
    return restarts_;
  }

 private:
  // Locks the mutex itself, so it must not be called by code that already holds it.
  bool holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  // A held dialog waited for, as a waiting dialog does.
  template <class Answer, class Open>
  static Answer waited(Open open) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    open([promise](Answer given) { promise->set_value(std::move(given)); });
    return answer.get();
  }

  std::filesystem::path data_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> files_;
  std::deque<std::vector<std::filesystem::path>> turns_;
  std::optional<std::filesystem::path> folder_;
  std::vector<std::string> titles_;
  std::vector<std::filesystem::path> starts_;
  std::vector<app::FileFilter> filters_;
  bool holding_ = false;
  std::vector<PickedFiles> held_files_;
  std::vector<PickedFolder> held_folders_;
  int exits_ = 0;
  int restarts_ = 0;
  vorlane_model::error::Result<app::ClipboardContent> clipboard_ =
      std::unexpected(app::clipboard_unavailable());
  int clipboard_reads_ = 0;
};

// Runs a coroutine on the runtime's task threads to its end.
template <class T>
T run_awaited(runtime::AsyncRuntime& runtime, asio::awaitable<T> task) {
  std::promise<T> promise;
  auto future = promise.get_future();
  asio::co_spawn(runtime.tasks(), std::move(task), [&promise](std::exception_ptr error, T value) {
    if (error) {
      promise.set_exception(error);
    } else {
      promise.set_value(std::move(value));
    }
  });
  return future.get();
}

// What one call got: whether the dispatcher took it and the answer, if any.
struct Called {
  bool handled = false;
  // Stays empty when no answer came in time, so tests check it before reading the JSON; value()
  // and code() throw on an empty one.
  std::optional<dispatch::CommandAnswer> answer;

  // The answer as JSON (a reply, an error object or a refusal string).
  json::Value value() const { return json::parse_value(answer.value().json).value(); }
  std::string code() const {
    const auto v = value();
    return v.is_object() && v.contains("code") ? v["code"].get<std::string>() : "<none>";
  }
};

// The command surface over a real engine on a fresh profile, with every
// group of bodies this library provides.
class CommandTest : public ::testing::Test {
 protected:
  CommandTest()
      : executor_(std::make_shared<vorlane_host::testing::ScriptedImportExecutor>()),
        framework_(folder_.path() / "data"),
        context_{state_, framework_, runtime_},
        dispatcher_(bodies_, context_) {
    commands::add_library_commands(bodies_);
    commands::add_module_placeholder_commands(bodies_);
  }

  // Builds the chain from host to service to slot and puts the slot into the shared state, where
  // command bodies find it. Without an importer the scripted executor is used, so a test can steer
  // imports through executor_. A failed ASSERT leaves only this method: the test itself goes on
  // with a null host_.
  void open_library(
      std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> importer = nullptr) {
    if (!importer) importer = executor_;
    const auto root = folder_.path() / "profile";
    std::filesystem::create_directories(root);
    auto host = vorlane_host::Host::open_prepared(vorlane_host::ProfileHandle{root, {}, {}}, true,
                                                  importer);
    ASSERT_TRUE(host) << host.error();
    host_ = std::make_shared<vorlane_host::Host>(std::move(*host));
    service_ = std::make_shared<service::DesktopService>(host_, host_->library());
    slot_ = std::make_shared<service::DesktopServiceSlot>(service_);
    state_.put(slot_);
  }
  // Needs an earlier open_library, since slot_ is null until then. The host and service members
  // stay alive after the close.
  void close_library() { slot_->close(); }

  // A call handed to the dispatcher, its answer still to come.
  struct Sent {
    bool handled = false;
    std::future<dispatch::CommandAnswer> answer;
  };
  Sent send(const std::string& command, const std::string& arguments,
            const std::string& window = "main", const std::string& channel = "") {
    // Shared because the responder can be kept and answered on another thread after send has
    // returned. A promise takes one value, so a second answer to the same call would throw.
    auto promise = std::make_shared<std::promise<dispatch::CommandAnswer>>();
    Sent sent{false, promise->get_future()};
    dispatch::Responder responder([promise](dispatch::CommandAnswer a) { promise->set_value(a); });
    sent.handled = dispatcher_.handle({command, arguments, window, responder, channel});
    return sent;
  }
  // What a sent call got, waiting for it at most 30 seconds.
  static Called wait(Sent& sent) {
    Called out;
    out.handled = sent.handled;
    // A timeout leaves the answer empty rather than failing the test here. get() takes the value
    // out of the future, so a call that was answered cannot be waited for a second time.
    if (sent.answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
      out.answer = sent.answer.get();
    return out;
  }
  Called call(const std::string& command, const std::string& arguments) {
    auto sent = send(command, arguments);
    return wait(sent);
  }
  // A call with {"request": <request>}.
  Called request(const std::string& command, const std::string& request_json) {
    return call(command, R"({"request":)" + request_json + "}");
  }
  // An enveloped call of version 1.
  Called data(const std::string& command, const std::string& data_json) {
    return request(command, R"({"api_version":1,"data":)" + data_json + "}");
  }

  // Writing a name again replaces the file. The stream is a temporary that closes at the end of
  // its statement, so the bytes are in the file before the path is returned.
  std::filesystem::path write_file(const std::string& name, const std::string& bytes = "x") {
    auto path = folder_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Imports one scripted dictionary to ready through the engine.
  std::string import_dictionary(const std::string& name = "dict.dsl") {
    vorlane_model::import::SourceSelection selection;
    selection.main = write_file(name);
    auto token = host_->register_source(selection);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method has to
    // return a string. After a failure the code goes on with an empty id.
    EXPECT_TRUE(token) << token.error();
    vorlane_model::jobs::ImportRequest request;
    request.api_version = 1;
    request.source_selection_id = token.value_or("");
    auto job = host_->start_import(request);
    EXPECT_TRUE(job) << job.error();
    return wait_ready(job.value_or("")).dictionary_id;
  }
  // Polls every 5 ms for at most 30 seconds. Any finished stage ends the wait, a failed import
  // included, so a caller that needs success must look at the stage. A lookup that fails is simply
  // tried again, and a timeout records a test failure and returns an empty snapshot.
  vorlane_model::jobs::JobSnapshot wait_ready(const std::string& job_id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      auto job = host_->job(job_id);
      if (job && !vorlane_model::jobs::is_unfinished(job->stage)) return *job;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "job " << job_id << " did not finish";
    return {};
  }

  // Declaration order matters from here on. Members are built from top to bottom, and framework_
  // needs folder_, while context_ needs state_, framework_ and runtime_, and dispatcher_ needs
  // context_ and bodies_. Destruction runs the other way, so the folder goes last, after the
  // engine that works inside it.
  vorlane_testing::TestFolder folder_;
  std::shared_ptr<vorlane_host::testing::ScriptedImportExecutor> executor_;
  app::SharedState state_;
  MemoryFramework framework_;
  runtime::AsyncRuntime runtime_;
  dispatch::CommandContext context_;
  dispatch::BodyTable bodies_;
  dispatch::Dispatcher dispatcher_;
  std::shared_ptr<vorlane_host::Host> host_;
  std::shared_ptr<service::DesktopService> service_;
  std::shared_ptr<service::DesktopServiceSlot> slot_;
};

}  // namespace vorlane_desktop::testing
