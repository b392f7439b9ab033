/*
 * Stands in for the window framework in tests. Calls from the code under test are recorded under
 * one mutex, and the test reads them back as copies, so both sides may run on different threads.
 * Emissions and the exit request also signal a condition variable, on which a test can wait for a
 * number of events.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_desktop/app/framework.hpp"

namespace vorlane_desktop::testing {

// The window framework as the start-up thread sees it, in memory: it
// records events, dialogs and the exit request, and can be told to fail
// the path resolution.
class MemoryFramework final : public app::Framework {
 public:
  struct Message {
    app::MessageLevel level;
    std::string title;
    std::string text;
  };

  explicit MemoryFramework(std::filesystem::path app_data) : app_data_(std::move(app_data)) {}

  // Takes no lock, so call it before another thread uses the framework. Afterwards app_data_folder
  // returns this error on each call.
  void fail_app_data(vorlane_model::error::AppError error) { app_data_error_ = std::move(error); }

  vorlane_model::error::Result<std::filesystem::path> app_data_folder() const override {
    if (app_data_error_) return std::unexpected(*app_data_error_);
    return app_data_;
  }
  vorlane_model::error::Result<std::filesystem::path> resource_folder() const override {
    // Ignores the error set by fail_app_data and touches no disk: "/nowhere" gives
    // "/nowhere/resources".
    return app_data_ / "resources";
  }
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload_json));
    changed_.notify_all();
  }
  std::vector<std::filesystem::path> pick_files(std::string_view,
                                                const std::vector<app::FileFilter>&) override {
    return {};
  }
  std::optional<std::filesystem::path> pick_folder(std::string_view) override {
    return std::nullopt;
  }
  void show_message(app::MessageLevel level, std::string_view title,
                    std::string_view text) override {
    std::lock_guard lock(mutex_);
    messages_.push_back({level, std::string(title), std::string(text)});
  }
  void request_exit(int status) override {
    std::lock_guard lock(mutex_);
    exit_status_ = status;
    // Wakes wait_for_events, but its condition counts events only, so an exit request doesn't end
    // that wait.
    changed_.notify_all();
  }

  [[nodiscard]] std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while emit goes on appending.
    return events_;
  }
  [[nodiscard]] std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  [[nodiscard]] std::optional<int> exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
  }
  // Waits until `count` events have arrived; false after `timeout`.
  bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, which lets emit get in. Events that came earlier count, and
    // more than `count` also satisfies it.
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

 private:
  std::filesystem::path app_data_;
  std::optional<vorlane_model::error::AppError> app_data_error_;
  // Mutable because the const readers lock it too.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;  // guarded by mutex_
  std::vector<Message> messages_;                            // guarded by mutex_
  std::optional<int> exit_status_;                           // guarded by mutex_
};

}  // namespace vorlane_desktop::testing
