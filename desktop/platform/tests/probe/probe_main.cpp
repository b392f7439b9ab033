// A small program on the desktop layer for its end-to-end tests: the probe
// page compiled in, a few commands, an event emitter and the clipboard.
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "probe_page_assets.hpp"
#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop_platform/app/application.hpp"
#include "vorlane_model/json/value.hpp"

namespace platform = vorlane_desktop::platform;
namespace dispatch = vorlane_desktop::dispatch;

namespace {

// Threads the commands start; joined before the program ends.
class Workers {
 public:
  void start(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(work));
  }
  // Before the application goes: the threads use it.
  void join_all() {
    std::vector<std::jthread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::jthread> threads_;  // guarded by mutex_
};

bool granted(std::string_view key, std::string_view window) {
  static const std::set<std::string_view> kGranted = {
      "echo",           "echo_later",      "emit_later",         "drop_responder",
      "read_clipboard", "granted_unknown", platform::kListenKey, platform::kUnlistenKey,
  };
  return window == "main" && kGranted.contains(key);
}

bool handle(platform::Application& app, Workers& workers, dispatch::Invocation call) {
  if (call.command == "echo") return call.responder.send({true, call.arguments_json}), true;
  if (call.command == "drop_responder") return true;
  if (call.command == "echo_later") {
    workers.start([call]() { call.responder.send({true, call.arguments_json}); });
    return true;
  }
  if (call.command == "emit_later") {
    workers.start([&app, call]() {
      app.emit("probe_event", call.arguments_json);
      call.responder.send({true, "null"});
    });
    return true;
  }
  if (call.command == "read_clipboard") {
    // Off the main thread, as the program's commands read it.
    workers.start([&app, call]() {
      auto content = app.clipboard();
      vorlane_model::json::Value answer = {{"files", vorlane_model::json::Value::array()}};
      if (!content) {
        answer["error"] = content.error().code;
      } else {
        for (const auto& path : content->files) answer["files"].push_back(path.string());
        answer["text"] = content->text;
      }
      call.responder.send({true, answer.dump()});
    });
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Workers workers;
  std::jthread startup;
  platform::Application* running = nullptr;
  platform::ApplicationSpec spec;
  spec.arguments.assign(argv, argv + argc);
  spec.name = "Vorlane probe";
  spec.version = "0.1.0";
  spec.assets = &probe_page_assets();
  // The program's own policy, so the tests see what the page will get.
  spec.served_policy = vorlane_desktop::config::served_policy;
  spec.permitted = granted;
  spec.commands = [&](dispatch::Invocation call) {
    return handle(*running, workers, std::move(call));
  };
  // As the program does: the window is made by a thread of its own, once
  // its start-up is done.
  spec.setup = [&](platform::Application& app) -> vorlane_model::error::Result<void> {
    startup = std::jthread([&app]() {
      platform::WindowSpec window;
      window.label = "main";
      window.title = "Vorlane probe";
      window.size = {900, 700};
      window.minimum_size = platform::WindowSize{400, 300};
      window.init_scripts = {"window.__PROBE_INIT__ = typeof window.__VORLANE_IPC__;"};
      if (!app.create_window(window)) app.request_exit(1);
    });
    return {};
  };
  auto app = platform::Application::create(std::move(spec));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().text().c_str());
    return 101;
  }
  running = app->get();
  int status = (*app)->run();
  if (startup.joinable()) startup.join();
  workers.join_all();
  return status;
}
