#pragma once

#include <memory>

#include "../command_harness.hpp"
#include "../core_updates/core_release_fixture.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"

namespace vorlane_desktop::core_update_runtime::testing {

// The command surface with a Core update runtime in its state, over a
// module root that trusts the test release key.
class CoreCommandTest : public vorlane_desktop::testing::CommandTest {
 protected:
  void SetUp() override {
    state_.put(std::make_shared<core_update_commands::CoreUpdateState>());
    use_settings(UpdateSettings::of_build());
  }

  // A fresh runtime with these update settings in place of the one before.
  void use_settings(UpdateSettings settings) {
    auto runtime = CoreUpdateRuntime::create(
        trust_.shared(), {}, {}, core_updates::testing::capabilities("0.5.0"),
        trust_.folder() / "profile", trust_.folder() / "core-recovery", std::move(settings));
    ASSERT_TRUE(runtime) << runtime.error();
    runtime_handle_ = *runtime;
    state_.find<core_update_commands::CoreUpdateState>()->runtime = runtime_handle_;
  }

  core_updates::testing::ReleaseTrust trust_;
  std::shared_ptr<CoreUpdateRuntime> runtime_handle_;
};

}  // namespace vorlane_desktop::core_update_runtime::testing
