#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorlane_desktop/export_jobs/export_jobs.hpp"
#include "vorlane_module_contracts/manifest/import_binding.hpp"

namespace vorlane_desktop::export_jobs::testing {

// A door the fake work waits at until the test opens it (or the job is
// cancelled).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // False when the token was cancelled first.
  bool pass(const vorlane_model::import::CancelToken& cancel) {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    while (!open_) {
      if (cancel.is_cancelled()) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
  }
  void wait_reached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reached_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool reached_ = false;
};

// What the fake work does.
struct Script {
  bool direct = false;
  bool needs_package = false;
  // package() waits here (a direct export's preparation), then fails with
  // `package_error` when set.
  Gate* preparing = nullptr;
  std::optional<vorlane_model::error::AppError> package_error;
  // Reported by publish(), in order; after each, `observe` is called.
  std::vector<std::uint32_t> progress;
  std::function<void()> observe;
  // publish() waits here after its progress, then fails with
  // `publish_error` when set.
  Gate* publishing = nullptr;
  std::optional<vorlane_model::error::AppError> publish_error;
  // Where the name of the thread that ran publish() goes.
  std::string* thread_name = nullptr;
  // A folder for the retry data's workspace.
  std::filesystem::path workspace;
};

inline vorlane_model::error::AppError cancelled_error() {
  return vorlane_model::error::AppError("cancelled", "Операция отменена");
}

class FakeWork final : public ExportWork {
 public:
  explicit FakeWork(Script script) : script_(std::move(script)) {}

  bool direct() const override { return script_.direct; }
  bool needs_package() const override { return script_.needs_package; }
  std::string_view file_name() const override { return "dictionary.dsl"; }

  vorlane_model::error::Result<PackageToExport> package(
      const vorlane_model::import::CancelToken& cancel) override {
    if (script_.preparing && !script_.preparing->pass(cancel))
      return std::unexpected(cancelled_error());
    if (script_.package_error) return std::unexpected(*script_.package_error);
    built_ = script_.direct;
    return PackageToExport{};
  }

  vorlane_model::error::Result<std::filesystem::path> publish(
      const PackageToExport&, const vorlane_model::import::CancelToken& cancel,
      const ProgressCallback& progress) override {
    if (script_.thread_name) {
      char name[32] = {};
      (void)::pthread_getname_np(::pthread_self(), name, sizeof name);
      *script_.thread_name = name;
    }
    for (auto value : script_.progress) {
      progress(value);
      if (script_.observe) script_.observe();
    }
    if (script_.publishing && !script_.publishing->pass(cancel))
      return std::unexpected(cancelled_error());
    if (script_.publish_error) return std::unexpected(*script_.publish_error);
    return std::filesystem::path("/exports/Dict");
  }

  std::optional<RetryData> take_retry() override {
    if (!built_) return std::nullopt;
    built_ = false;
    return RetryData{
        vorlane_host::direct_export::DirectExportSource(
            {}, std::nullopt, vorlane_host::Workspace(script_.workspace),
            vorlane_module_contracts::manifest::ImportBinding::legacy_dsl(), {}, nullptr),
        ExportTargetBinding{}};
  }

 private:
  Script script_;
  bool built_ = false;
};

inline WorkBuilder builder_of(Script script) {
  return [script = std::move(script)](
             State&) -> vorlane_model::error::Result<std::unique_ptr<ExportWork>> {
    return std::unique_ptr<ExportWork>(std::make_unique<FakeWork>(script));
  };
}

// Waits until the current job has ended and answers its snapshot.
inline ExportSnapshot finished(const ExportJobs& jobs) {
  for (;;) {
    auto snapshot = jobs.snapshot();
    if (snapshot && !snapshot->running()) return *snapshot;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace vorlane_desktop::export_jobs::testing
