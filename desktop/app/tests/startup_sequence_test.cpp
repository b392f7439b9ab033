/*
 * Drives the start-up sequence against an in-memory framework and a test folder, and checks which
 * shared services exist at each point, what a failure reports and what is cleaned up on disk.
 * Tests call compose_services directly when they need its result, and go through run_startup when
 * the error report or the event pump matters. The window hook is the observation point: it runs
 * inside the sequence, so what it records shows what was ready by then. Leftovers on disk are
 * arranged before the start under test, because the sequence deals with them while it runs.
 */
#include "vorlane_desktop/shell/startup_sequence.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "memory_framework.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/export_jobs/export_jobs.hpp"
#include "vorlane_desktop/export_recovery/export_journal.hpp"
#include "vorlane_desktop/module_commands/module_ui_state.hpp"
#include "vorlane_desktop/module_operation_commands/module_control_state.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/modules/module_services.hpp"
#include "vorlane_desktop/resource_protocol/resource_server.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_desktop/service_slot/service_slot.hpp"
#include "vorlane_desktop/working_folder/working_folder.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/json/writer.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_module_runtime/process/native_import_executor.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

namespace shell = vorlane_desktop::shell;
using vorlane_desktop::app::SharedState;
using vorlane_desktop::testing::MemoryFramework;
using ResourceSlot = vorlane_desktop::service_slot::ServiceSlot<
    std::shared_ptr<vorlane_desktop::resource_protocol::ResourceServer>>;
using LibrarySlot = vorlane_desktop::service::DesktopServiceSlot;

// Which of the seven shared states are registered, in their order.
std::vector<bool> registered(const SharedState& state) {
  // The vectors are compared position by position, so this order is the one an expected list must
  // follow.
  return {
      state.find<vorlane_desktop::working_folder::WorkingFolder>() != nullptr,
      state.find<vorlane_desktop::modules::ModuleServices>() != nullptr,
      state.find<vorlane_desktop::module_operation_commands::ModuleControlState>() != nullptr,
      state.find<vorlane_desktop::module_commands::ModuleUiState>() != nullptr,
      state.find<vorlane_desktop::core_update_commands::CoreUpdateState>() != nullptr,
      state.find<ResourceSlot>() != nullptr,
      state.find<LibrarySlot>() != nullptr,
  };
}

// Both lengths must equal the number of entries registered() returns: vectors of different sizes
// never compare equal, so an eighth state added there alone would fail these comparisons.
const std::vector<bool> kNone(7, false);
const std::vector<bool> kAll(7, true);

// The surroundings of one start. Members are initialised in the order of declaration, and the
// paths and the framework are built from earlier members, so moving them up would read a path that
// does not exist yet. Destruction runs the other way: the state lets go of its services before the
// framework and the folder are destroyed.
struct Scene {
  vorlane_testing::TestFolder folder;
  std::filesystem::path app_data = folder / "vorlane";
  std::filesystem::path default_profile = app_data / "profile";
  MemoryFramework framework{app_data};
  SharedState state;
  int windows = 0;
  // Stays empty when the hook never ran, which equals neither kNone nor kAll.
  std::vector<bool> registered_at_window;

  shell::StartupHooks hooks(bool window_fails = false) {
    shell::StartupHooks hooks;
    // The hook keeps a pointer to this Scene, so the Scene must stay in place and outlive the
    // returned hooks. It counts the call and takes its snapshot before it fails, so a window that
    // cannot be built still leaves both to check.
    hooks.create_main_window = [this, window_fails]() -> vorlane_model::error::Result<void> {
      ++windows;
      registered_at_window = registered(state);
      if (window_fails) return vorlane_model::error::fail("window_failed", "Окно не создано");
      return {};
    };
    return hooks;
  }
  // Runs the whole thread body to its end (the pump ends at once: the
  // shutdown flag is already set).
  std::string run(const shell::StartupHooks& hooks) {
    // What was written here is the result, so an empty string means that nothing was reported. The
    // exit status and the dialogs are read from the framework afterwards.
    std::ostringstream err;
    shell::run_startup(framework, state, default_profile, std::make_shared<std::atomic<bool>>(true),
                       hooks, err);
    return err.str();
  }
};

TEST(StartupSequence, RegistersTheSevenStatesThenCreatesTheWindowLast) {
  Scene scene;
  auto events =
      shell::compose_services(scene.framework, scene.state, scene.default_profile, scene.hooks());
  ASSERT_TRUE(events) << events.error().text();
  EXPECT_EQ(scene.windows, 1);
  // The snapshot comes from inside the hook. Looking at the states after the return would show
  // that they exist, but not that they came before the window.
  EXPECT_EQ(scene.registered_at_window, kAll);
  // The build's trust opens the module manager on its own root, and the UI
  // host and the module operations over it, and the Core update runtime
  // with its recovery folder. The library's slot holds the service.
  auto modules = scene.state.find<vorlane_desktop::modules::ModuleServices>();
  ASSERT_TRUE(modules->manager);
  // canonical throws when the path does not exist, so this line also requires the start to have
  // created the modules folder.
  EXPECT_EQ(modules->manager->store().root(),
            std::filesystem::canonical(scene.app_data / "modules"));
  EXPECT_TRUE(scene.state.find<vorlane_desktop::module_commands::ModuleUiState>()->slot.get());
  EXPECT_TRUE(scene.state.find<vorlane_desktop::module_operation_commands::ModuleControlState>()
                  ->slot.get());
  auto core = scene.state.find<vorlane_desktop::core_update_commands::CoreUpdateState>()->runtime;
  ASSERT_TRUE(core);
  EXPECT_EQ(core->recovery_folder(), scene.app_data / "core-recovery");
  EXPECT_TRUE(std::filesystem::is_directory(scene.app_data / "core-recovery"));
  // Compared with the registered working folder instead of default_profile: the two services must
  // agree on the profile that was actually opened.
  EXPECT_EQ(core->profile(),
            scene.state.find<vorlane_desktop::working_folder::WorkingFolder>()->profile_path);
  EXPECT_TRUE(core->jobs());
  EXPECT_TRUE(core->idle());
  EXPECT_TRUE(scene.state.find<LibrarySlot>()->get());
  EXPECT_TRUE(scene.state.find<ResourceSlot>()->get());
  EXPECT_FALSE(scene.framework.exit_status());
}

TEST(StartupSequence, WithAModuleManagerTheEngineImportsThroughWorkerModules) {
  Scene scene;
  auto events =
      shell::compose_services(scene.framework, scene.state, scene.default_profile, scene.hooks());
  ASSERT_TRUE(events) << events.error().text();
  auto library = scene.state.find<LibrarySlot>()->get();
  ASSERT_TRUE(library);
  const auto& importer = (*library)->host().inner()->executor;
  // The cast gives null for an executor of another type and for no executor at all, so one check
  // covers both.
  EXPECT_NE(
      dynamic_cast<const vorlane_module_runtime::process::NativeImportExecutor*>(importer.get()),
      nullptr);
  // No module is installed yet, so none serves the DSL import.
  auto binding = importer->select_binding("import.dsl");
  // The error may be read only from a failed result, so the test stops here if a binding comes
  // back.
  ASSERT_FALSE(binding);
  EXPECT_EQ(binding.error().code, "capability_unavailable");
}

// Finding the stored jobs' module versions verifies the packages of
// unfinished imports; the window must not wait for that, so until the
// references arrive a removal answers that they are still pending.
TEST(StartupSequence, TheJobReferencesReachTheModuleManagerAfterTheWindow) {
  Scene scene;
  const auto absent = vorlane_module_contracts::manifest::ModuleId::from_str("ru.example.absent");
  ASSERT_TRUE(absent);
  // Reduces the outcome to one string, which the hook can store and the test can compare later.
  // The manager is looked up at each call because the state is still empty when this lambda is
  // made.
  const auto removal = [&]() -> std::string {
    auto removed =
        scene.state.find<vorlane_desktop::modules::ModuleServices>()->manager->remove(*absent);
    return removed ? "removed" : removed.error().code;
  };
  auto hooks = scene.hooks();
  std::string at_window;
  // Replaces the scene's own hook, so `windows` and `registered_at_window` are not updated in this
  // test.
  hooks.create_main_window = [&]() -> vorlane_model::error::Result<void> {
    at_window = removal();
    return {};
  };
  ASSERT_TRUE(shell::compose_services(scene.framework, scene.state, scene.default_profile, hooks));
  EXPECT_EQ(at_window, "module_recovery_pending");
  // Only the pending answer is ruled out. The module was never installed, so how the removal ends
  // otherwise does not matter here.
  EXPECT_NE(removal(), "module_recovery_pending");
}

TEST(StartupSequence, TheThreadPumpsTheEnginesJobEventsUntilShutdown) {
  Scene scene;
  // Starts as false, unlike in Scene::run, so the pump keeps running until the test sets it.
  auto shutdown = std::make_shared<std::atomic<bool>>(false);
  std::ostringstream err;
  std::jthread thread([&] {
    shell::run_startup(scene.framework, scene.state, scene.default_profile, shutdown, scene.hooks(),
                       err);
  });
  // The library's slot appears before the window; a rebuild's job events
  // then reach the windows as "job_event".
  std::shared_ptr<LibrarySlot> slot;
  // The slot is registered on the other thread, so the test polls for it: at most 500 rounds with
  // a pause of 10 ms, about five seconds, before the assertion below gives up.
  for (int i = 0; i < 500 && !slot; ++i) {
    slot = scene.state.find<LibrarySlot>();
    if (!slot) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(slot);
  auto service = slot->get();
  ASSERT_TRUE(service);
  auto job = (*service)->host().rebuild_search();
  ASSERT_TRUE(job) << job.error().text();
  ASSERT_TRUE(scene.framework.wait_for_events(1, std::chrono::seconds(20)));
  auto first = scene.framework.events().front();
  EXPECT_EQ(first.first, "job_event");
  // The id is matched together with its key and both quotes, so a longer id that merely begins
  // with this one would not pass.
  EXPECT_NE(first.second.find("\"job_id\":\"" + *job + "\""), std::string::npos) << first.second;
  // The flag must be set before the join, which would otherwise wait for a pump that has no reason
  // to end. `err` is read only after the join, because until then the other thread may still write
  // to it.
  shutdown->store(true);
  thread.join();
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(scene.framework.exit_status());
}

TEST(StartupSequence, AFailureReportsTheErrorExitsWithOneAndKeepsWhatWasRegistered) {
  struct FailureCase {
    const char* name;
    std::function<void(Scene&)> arrange;
    bool window_fails;
    std::string code;
    std::vector<bool> registered;
    bool dialog;
  };
  // The two cases stand at the two ends of the sequence: the first fails before any of the seven
  // states is registered, the second after all of them are. Together they show that a failure does
  // not take back what was already registered.
  const std::vector<FailureCase> cases = {
      {"no app-data folder",
       [](Scene& s) {
         s.framework.fail_app_data({"app_data_unavailable", "Нет папки"});
       },
       false, "app_data_unavailable", kNone, false},
      {"the window cannot be built", [](Scene&) {}, true, "window_failed", kAll, false},
  };
  for (const auto& c : cases) {
    Scene scene;
    c.arrange(scene);
    auto err = scene.run(scene.hooks(c.window_fails));
    // rfind with position 0 can match only at the very beginning, so this is a prefix test; the
    // message after the code is left open.
    EXPECT_EQ(err.rfind("Не удалось открыть Vorlane: " + c.code + ": ", 0), 0u) << c.name << err;
    EXPECT_EQ(scene.framework.exit_status(), 1) << c.name;
    EXPECT_EQ(registered(scene.state), c.registered) << c.name;
    EXPECT_EQ(scene.framework.messages().size(), c.dialog ? 1u : 0u) << c.name;
  }
}

// The boot check reads the Core update's receipt before the profile; one
// it cannot read is set aside and reported, and the program starts as
// installed, at this start and every later one.
TEST(StartupSequence, AnUnreadableCoreUpdateReceiptIsSetAsideAndTheStartGoesOn) {
  Scene scene;
  const auto recovery = scene.app_data / "core-recovery";
  std::filesystem::create_directories(recovery);
  // A lone opening brace is incomplete JSON, so the receipt cannot be parsed. The stream is a
  // temporary, which closes the file at the end of this statement, before the start reads it.
  std::ofstream(recovery / "active.json") << "{";
  const auto err = scene.run(scene.hooks());
  EXPECT_FALSE(scene.framework.exit_status()) << err;
  EXPECT_EQ(scene.windows, 1);
  EXPECT_EQ(registered(scene.state), kAll);
  EXPECT_FALSE(std::filesystem::exists(recovery / "active.json"));
  std::vector<std::filesystem::path> set_aside;
  for (const auto& entry : std::filesystem::directory_iterator(recovery)) {
    // The end of the new name is not known in advance, so the file is found by its prefix.
    if (entry.path().filename().string().starts_with("active.unreadable-"))
      set_aside.push_back(entry.path());
  }
  ASSERT_EQ(set_aside.size(), 1U);
  // The report names the file under its new path, followed by the error code in brackets. The
  // wording between this beginning and the closing bracket is not fixed by the test.
  const std::string named =
      std::string(shell::kSetAsideNotice) + set_aside.front().string() + " (invalid_data: ";
  EXPECT_EQ(err.rfind(named, 0), 0U) << err;
  EXPECT_TRUE(err.ends_with(")\n")) << err;

  // A second scene inherits the recovery folder, now holding only what the first start left there,
  // with a profile of its own. Its empty output shows that a file already set aside is not
  // reported again.
  Scene later;
  // The rename below needs the parent of its target to exist, and this scene has not started yet.
  std::filesystem::create_directories(later.app_data);
  std::filesystem::rename(recovery, later.app_data / "core-recovery");
  EXPECT_EQ(later.run(later.hooks()), "");
  EXPECT_FALSE(later.framework.exit_status());
}

// What a download into the recovery folder or a write there left when its
// process was killed goes at the next start; the folder's own files stay.
TEST(StartupSequence, TheStartRemovesWhatAKilledCoreDownloadLeft) {
  Scene scene;
  const auto recovery = scene.app_data / "core-recovery";
  std::filesystem::create_directories(recovery);
  const std::string uuid = "0b7e4c1d-2f3a-4b5c-9d6e-7f8091a2b3c4";
  const std::string archive = std::string(64, 'a') + ".archive";
  // Three shapes of leftover: a partial download, the temporary file of a write to that partial
  // download, and the temporary file of a write to an archive.
  const std::vector<std::string> left = {".download-" + uuid + ".part",
                                         ".download-" + uuid + ".part.vorlane-" + uuid + ".tmp",
                                         archive + ".vorlane-" + uuid + ".tmp"};
  // Near misses of the names above. The finished archive and the download name without ".part"
  // must survive, so a clean-up that matched only the ".download-" prefix or the archive's name
  // would fail here.
  const std::vector<std::string> kept = {"RECOVERY.txt", archive, ".download-" + uuid,
                                         "active.unreadable-AbC123"};
  for (const auto& name : left) std::ofstream(recovery / name) << "partial";
  for (const auto& name : kept) std::ofstream(recovery / name) << "kept";
  const auto err = scene.run(scene.hooks());
  EXPECT_FALSE(scene.framework.exit_status()) << err;
  for (const auto& name : left) EXPECT_FALSE(std::filesystem::exists(recovery / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(recovery / name)) << name;
}

TEST(StartupSequence, AProfileInUseFailsBeforeAnythingIsRegistered) {
  Scene scene;
  auto capabilities = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "0.4.20", "x86_64-unknown-linux-gnu");
  // `held` has to live to the end of the test: it is what keeps the profile in use while the scene
  // tries to start on it.
  auto held = vorlane_host::profile_upgrade::prepare_profile_upgrade(scene.default_profile,
                                                                     *capabilities, {});
  ASSERT_TRUE(held) << held.error().text();
  auto err = scene.run(scene.hooks());
  EXPECT_EQ(err.rfind("Не удалось открыть Vorlane: profile_in_use: ", 0), 0u) << err;
  EXPECT_EQ(registered(scene.state), kNone);
  EXPECT_EQ(scene.windows, 0);
  EXPECT_EQ(scene.framework.exit_status(), 1);
}

// A profile moved to a folder of the user's whose catalog has gone: the
// message on standard error, the dialog, status 1, and the profile's locks
// released (the working folder itself is never registered).
TEST(StartupSequence, AMovedProfileWithoutItsCatalogGetsTheDialog) {
  Scene scene;
  const auto moved = scene.folder / "elsewhere" / "profile";
  // Only the parent is created. The moved profile folder itself does not exist, so the location
  // record written below points to a place without a catalog.
  std::filesystem::create_directories(moved.parent_path());
  // The location record is written before the start, so the folder for it must be made here.
  std::filesystem::create_directories(scene.app_data);
  auto record = vorlane_module_contracts::wire::NativePathV1::from_path(moved);
  ASSERT_TRUE(record);
  std::string text;
  vorlane_model::json::JsonWriter writer(text);
  vorlane_model::json::write_json(writer, *record);
  ASSERT_TRUE(vorlane_model::fs::write_new_file(scene.app_data / "profile.location.json", text));

  auto err = scene.run(scene.hooks());
  const std::string message =
      "Рабочая папка Vorlane недоступна. Подключите диск или восстановите доступ к папке и "
      "откройте Vorlane снова.";
  EXPECT_EQ(err, "Не удалось открыть Vorlane: working_folder_unavailable: " + message + "\n");
  auto messages = scene.framework.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Vorlane");
  EXPECT_EQ(messages[0].text, message);
  EXPECT_EQ(scene.framework.exit_status(), 1);
  EXPECT_EQ(registered(scene.state), kNone);
  EXPECT_EQ(scene.windows, 0);
  auto capabilities = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "0.4.20", "x86_64-unknown-linux-gnu");
  // Preparing the same profile succeeds only when the failed start has let go of its locks; a lock
  // still held would give an error, as in AProfileInUseFailsBeforeAnythingIsRegistered.
  EXPECT_TRUE(vorlane_host::profile_upgrade::prepare_profile_upgrade(moved, *capabilities, {}));
}

TEST(StartupSequence, ClearsWhatUnfinishedExportsLeftRightAfterTheEngineOpens) {
  Scene scene;
  {
    // A first run makes the profile; its engine is closed again.
    SharedState first;
    MemoryFramework framework{scene.app_data};
    // The hooks are empty, so this also requires a start without a window hook to succeed. The
    // block around it matters: the profile must be free again before the second start.
    ASSERT_TRUE(shell::compose_services(framework, first, scene.default_profile, {}));
  }
  // The work folder lies outside the profile, next to where the export was going, so the start can
  // find it only through the journal entry recorded below.
  const auto work = scene.folder / "out" / ".vorlane-export-abc123";
  std::filesystem::create_directories(work);
  const auto journal = scene.default_profile / "staging" / "export-journal";
  auto recorded = vorlane_desktop::export_recovery::record(journal, work);
  ASSERT_TRUE(recorded) << recorded.error();
  // Puts a file into the folder, so the clean-up has to remove a folder that is not empty.
  ASSERT_TRUE(vorlane_model::fs::write_new_file(work / "partial.dsl", "half"));
  auto events =
      shell::compose_services(scene.framework, scene.state, scene.default_profile, scene.hooks());
  ASSERT_TRUE(events) << events.error().text();
  EXPECT_FALSE(std::filesystem::exists(work));
  // record answered the path of the entry it wrote. The entry must go together with the folder, or
  // later starts would keep finding a finished piece of work.
  EXPECT_FALSE(std::filesystem::exists(*recorded));
}

// The UI host is made once the library service exists: its starter folder
// only when the resource folder holds one, the export folder's file in the
// app data, and its export runner registered for the exit handler.
TEST(StartupSequence, TheUiHostComesWithTheModuleManager) {
  for (bool with_starter : {false, true}) {
    Scene scene;
    // Must exist before compose_services runs, since the host it makes is checked for the starter
    // folder right afterwards.
    if (with_starter) std::filesystem::create_directories(scene.app_data / "resources" / "starter");
    ASSERT_TRUE(shell::compose_services(scene.framework, scene.state, scene.default_profile,
                                        scene.hooks()));
    auto host = scene.state.find<vorlane_desktop::module_commands::ModuleUiState>()->slot.get();
    ASSERT_TRUE(host);
    const auto starter = (*host)->starter();
    EXPECT_EQ(starter.has_value(), with_starter);
    // Without a starter both sides are the empty path, so one comparison serves both rounds; the
    // check above is the one that tells a missing value from an empty path.
    EXPECT_EQ(starter.value_or(""),
              with_starter ? scene.app_data / "resources" / "starter" : std::filesystem::path());
    EXPECT_EQ((*host)->export_folder_file(), scene.app_data / "export-folder.json");
    EXPECT_EQ((*host)->resource_origin(), scene.state.find<ResourceSlot>()->get().value()->base());
    // Compares the pointers: stop_exports works on the runner found in the state, so a second
    // runner there would leave the host's own one open at exit.
    EXPECT_EQ(scene.state.find<vorlane_desktop::export_jobs::ExportJobs>(), (*host)->exports());
    // value() unwraps the outer result, and nullopt is the answer inside it: with no module
    // installed the lookup succeeds and finds nothing.
    EXPECT_EQ((*host)->panel_reference("panel.reader").value(), std::nullopt);
  }
}

// The module operations service reaches the module manager through the
// same UI host as the panel commands, and is there before the window.
TEST(StartupSequence, TheModuleOperationsComeWithTheUiHost) {
  Scene scene;
  std::shared_ptr<vorlane_desktop::module_operations::ModuleOperations> at_window;
  auto hooks = scene.hooks();
  hooks.create_main_window = [&]() -> vorlane_model::error::Result<void> {
    auto control =
        scene.state.find<vorlane_desktop::module_operation_commands::ModuleControlState>();
    // A missing state and an unfilled slot both leave `at_window` null, so either one ends at the
    // assertion below instead of a failure inside the hook.
    if (control) at_window = control->slot.get().value_or(nullptr);
    return {};
  };
  ASSERT_TRUE(shell::compose_services(scene.framework, scene.state, scene.default_profile, hooks));
  ASSERT_TRUE(at_window);
  auto host = scene.state.find<vorlane_desktop::module_commands::ModuleUiState>()->slot.get();
  ASSERT_TRUE(host);
  // This check and the next compare identity, not content: another host or manager opened over the
  // same folders would not pass.
  EXPECT_EQ(at_window->ui_service(), *host);
  EXPECT_EQ(&at_window->manager(),
            scene.state.find<vorlane_desktop::modules::ModuleServices>()->manager.get());
  EXPECT_FALSE(at_window->busy());
}

TEST(StartupSequence, TheExitStopsARegisteredExportRunner) {
  SharedState state;
  shell::stop_exports(state);  // none registered: nothing to do
  // The test keeps its own pointer next to the one in the state, so that it can still submit work
  // after the stop.
  auto jobs = std::make_shared<vorlane_desktop::export_jobs::ExportJobs>();
  state.put(jobs);
  shell::stop_exports(state);
  // The callback fails with a code of its own, so if a stopped runner still called it and passed
  // that error on, the code below would be "not_reached" and not "export_closed".
  auto refused = jobs->submit([](vorlane_desktop::export_jobs::State&)
                                  -> vorlane_model::error::Result<
                                      std::unique_ptr<vorlane_desktop::export_jobs::ExportWork>> {
    return std::unexpected(vorlane_model::error::AppError("not_reached", "x"));
  });
  EXPECT_EQ(refused.error().code, "export_closed");
}

}  // namespace
