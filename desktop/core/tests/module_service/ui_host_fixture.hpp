#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorlane_desktop/module_assets/module_asset_server.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_module_runtime/process/native_import_executor.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"

namespace vorlane_desktop::module_service::testing {

using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_runtime_testing::WorkerModuleRoot;
using vorlane_module_runtime_testing::WorkerPackage;
using StagedPointer = std::shared_ptr<const vorlane_modules::package::StagedModule>;

inline WorkerPackage ui_package(std::string id,
                                std::vector<std::string> provides = {"panel.reader"},
                                std::vector<std::string> permissions = {}) {
  WorkerPackage package;
  package.module_id = std::move(id);
  package.provides = std::move(provides);
  package.permissions = std::move(permissions);
  package.ui = true;
  return package;
}

template <class R>
void expect_error(const R& result, const std::string& code, const std::string& message = {}) {
  ASSERT_FALSE(result) << "expected " << code;
  EXPECT_EQ(result.error().code, code) << result.error().message;
  if (!message.empty()) {
    EXPECT_EQ(result.error().message, message);
  }
}

// Stands for the page's probe loop: asks for probe grants every few
// milliseconds and answers each one, until it goes.
class FakePage {
 public:
  enum class Answer { ready, close };

  FakePage(ModuleUiService& host, Answer answer)
      : thread_([this, &host, answer](const std::stop_token& stop) {
          while (!stop.stop_requested()) {
            for (const auto& grant : host.probe_requests()) answer_one(host, answer, grant);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}

  [[nodiscard]] std::vector<UiSessionGrant> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // Recorded before the answer, which may end the probe at once.
  void answer_one(ModuleUiService& host, Answer answer, const UiSessionGrant& grant) {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(grant);
    }
    const auto& ref = grant.module_ref;
    if (answer == Answer::ready) {
      auto done = host.ready(grant.session, ref.id.str(), ref.version.text(), {});
      EXPECT_TRUE(done) << done.error();
    }
    if (answer == Answer::close) host.close(grant.session);
  }

  mutable std::mutex mutex_;
  std::vector<UiSessionGrant> seen_;  // guarded by mutex_
  std::jthread thread_;               // last: stopped before the rest goes
};

// The UI host over a module root with test trust, an engine on a fresh
// profile and a real module-asset server.
class UiHostTest : public ::testing::Test {
 protected:
  // The engine imports through `importer`; by default through the worker
  // modules of the module root, as the program does.
  void open(
      std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> importer = nullptr) {
    if (!importer) {
      importer = std::make_shared<vorlane_module_runtime::process::NativeImportExecutor>(
          modules_.manager(), true);
    }
    std::filesystem::create_directories(profile());
    auto engine = vorlane_host::Host::open_prepared(vorlane_host::ProfileHandle{profile(), {}, {}},
                                                    true, std::move(importer));
    ASSERT_TRUE(engine) << engine.error();
    engine_ = std::make_shared<vorlane_host::Host>(std::move(*engine));
    desktop_ = std::make_shared<service::DesktopService>(engine_, engine_->library());
    auto assets = module_assets::ModuleAssetServer::start();
    ASSERT_TRUE(assets) << assets.error();
    assets_ = std::move(*assets);
    host_ = std::make_shared<ModuleUiService>(modules_.manager(), desktop_, assets_,
                                              "http://127.0.0.1:9/");
  }
  void TearDown() override {
    host_.reset();
    assets_.reset();
    desktop_.reset();
    engine_.reset();
  }

  [[nodiscard]] std::filesystem::path profile() const { return modules_.folder() / "work/profile"; }

  // `package` cached and extracted into staging, as an installation hands
  // a new version to its probe.
  StagedPointer staged(const WorkerPackage& package) {
    auto ref = modules_.cache(package);
    if (!ref) {
      ADD_FAILURE() << ref.error();
      return nullptr;
    }
    const auto& manager = *modules_.manager();
    auto trust = manager.trusted()->clone();
    auto made = manager.store().prepare(*ref, "probe-" + std::to_string(++staged_count_), trust,
                                        manager.capabilities());
    if (!made) {
      ADD_FAILURE() << made.error();
      return nullptr;
    }
    return std::make_shared<const vorlane_modules::package::StagedModule>(std::move(*made));
  }

  // `package` installed and made the whole active set with `others`.
  ModuleRef activate(const WorkerPackage& package, std::vector<ModuleRef> others = {}) {
    auto ref = modules_.install(package);
    EXPECT_TRUE(ref) << ref.error();
    others.push_back(*ref);
    auto active = modules_.activate(others);
    EXPECT_TRUE(active) << active.error();
    return *ref;
  }

  WorkerModuleRoot modules_;
  std::shared_ptr<vorlane_host::Host> engine_;
  std::shared_ptr<service::DesktopService> desktop_;
  std::shared_ptr<module_assets::ModuleAssetServer> assets_;
  std::shared_ptr<ModuleUiService> host_;
  // Runs the host methods that are coroutines; stopped before the host goes.
  runtime::AsyncRuntime runtime_;
  int staged_count_ = 0;
};

}  // namespace vorlane_desktop::module_service::testing
