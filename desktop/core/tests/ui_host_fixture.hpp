#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "vorlane_desktop/module_assets/module_asset_server.hpp"
#include "vorlane_desktop/module_commands/module_ui_state.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"

namespace vorlane_desktop::testing {

// The UI host over a real engine, a real asset server and a module root
// under the test release key, registered in the shared state as the
// start-up does, with one installed and active UI panel module.
class UiHostTest : public CommandTest {
 protected:
  using ModuleRef = vorlane_module_contracts::manifest::ModuleRef;
  static constexpr const char* kPanel = "ru.example.panel";
  static constexpr const char* kOrigin = "http://127.0.0.1:4321/";

  void SetUp() override {
    open_library();
    auto assets = module_assets::ModuleAssetServer::start();
    ASSERT_TRUE(assets) << assets.error();
    host_ui_ = std::make_shared<module_service::ModuleUiService>(
        modules_.manager(), service_,
        std::shared_ptr<module_assets::ModuleAssetServer>(std::move(*assets)), kOrigin);
    ui_state_.reset(new module_commands::ModuleUiState{
        service_slot::ServiceSlot<std::shared_ptr<module_service::ModuleUiService>>(host_ui_)});
    state_.put(ui_state_);
    panel_ = install_active(kPanel, "1.0.0", {"jobs.read", "article.read", "library.read"});
  }
  void TearDown() override {
    ui_state_->slot.close();
    host_ui_.reset();
  }

  // Installs a UI module and adds it to the active set.
  ModuleRef install_active(const std::string& id, const std::string& version,
                           std::vector<std::string> permissions,
                           std::vector<std::string> provides = {}) {
    vorlane_module_runtime_testing::WorkerPackage package;
    package.module_id = id;
    package.version = version;
    package.ui = true;
    package.permissions = std::move(permissions);
    package.provides = std::move(provides);
    auto ref = modules_.install(package);
    EXPECT_TRUE(ref) << ref.error();
    active_.insert_or_assign(id, ref.value());
    activate();
    return ref.value();
  }
  void activate() {
    std::vector<ModuleRef> refs;
    for (const auto& [id, ref] : active_) refs.push_back(ref);
    auto done = modules_.activate(refs);
    ASSERT_TRUE(done) << done.error();
  }

  module_service::UiSessionGrant open(const ModuleRef& ref, bool read_only = false) {
    auto grant = host_ui_->open_ui(ref, read_only, nullptr);
    EXPECT_TRUE(grant) << grant.error();
    return std::move(grant).value();
  }
  std::shared_ptr<module_service::UiSession> session(const std::string& id) {
    auto found = host_ui_->session(id);
    EXPECT_TRUE(found) << found.error();
    return found.value_or(nullptr);
  }

  vorlane_module_runtime_testing::WorkerModuleRoot modules_;
  std::map<std::string, ModuleRef> active_;
  std::shared_ptr<module_commands::ModuleUiState> ui_state_;
  std::shared_ptr<module_service::ModuleUiService> host_ui_;
  // Made in SetUp; a reference needs a valid id from the start.
  ModuleRef panel_{
      vorlane_module_contracts::manifest::ModuleId::from_str(kPanel).value(), {}, "", ""};
};

}  // namespace vorlane_desktop::testing
