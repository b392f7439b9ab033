/*
 * Runs an import in a forked child, lets SIGKILL end it at a named step or after a random delay,
 * and then opens the same profile in the parent to check what is left. The child goes through the
 * real engine on the real folder, so the parent sees just what reached the disk. A dictionary
 * imported before the first crash serves as the keeper that must still be there afterwards. The
 * engine has to be closed whenever a child is forked, and the child has to be reaped before the
 * engine is opened again.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "engine_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_host::testing {
namespace {

namespace stdfs = std::filesystem;

// A missing file gives an empty string, so the failure message can be built even when the child
// wrote no outcome.
std::string read_outcome(const stdfs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The child: opens the engine, runs one import and is killed at `step` (or
// by the parent). It never returns into the test framework.
[[noreturn]] void run_child(const stdfs::path& root, const stdfs::path& source,
                            const std::string& step) {
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  // An empty step sets no stopping point; the child then runs on until the parent kills it.
  if (!step.empty()) faults.stop_at_step(step);
  ImportScript script;
  for (int i = 0; i < 600; ++i) script.headwords.push_back("crash" + std::to_string(i));
  auto executor = std::make_shared<ScriptedImportExecutor>(script);
  auto host = Host::open_prepared(ProfileHandle{root, {}, {}}, true, executor);
  // Exit codes 2, 3 and 4 tell which call failed; in the raw status the parent prints, code 2
  // reads as 512 on Linux.
  if (!host) _exit(2);
  vorlane_model::import::SourceSelection selection;
  selection.main = source;
  auto token = host->register_source(selection);
  if (!token) _exit(3);
  vorlane_model::jobs::ImportRequest request;
  request.api_version = 1;
  request.source_selection_id = *token;
  auto job = host->start_import(request);
  if (!job) _exit(4);
  // 3000 polls of 10 ms give the job about 30 seconds; after that the child exits without an
  // outcome file.
  for (int i = 0; i < 3000; ++i) {
    auto snapshot = host->job(*job);
    if (snapshot && !vorlane_model::jobs::is_unfinished(snapshot->stage)) {
      // What the parent reports when the kill never came.
      write_text(root.parent_path() / "child-outcome.txt",
                 std::string(vorlane_model::json::enum_name(snapshot->stage)) + " " +
                     (snapshot->error ? snapshot->error->text() : ""));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The save is visible a moment before the step that follows it: give a
  // kill on the worker thread the time to land first.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Reaching the end without the kill leaves no destructor to run either.
  _exit(0);
}

class CrashTest : public EngineTest {
 protected:
  // The engine is closed again because fork copies only the calling thread: a child of an open
  // engine would have its memory and locks but no worker.
  void SetUp() override {
    open();
    keeper_ = import_ready();
    close();
    source_ = folder_ / "crash.dsl";
    write_text(source_, "x");
  }

  // Runs the child and answers how it ended.
  int crash(const std::string& step, std::optional<std::chrono::microseconds> kill_after) {
    const pid_t child = ::fork();
    // run_child never returns, so the lines below belong to the parent alone.
    if (child == 0) run_child(root_, source_, step);
    if (kill_after) {
      std::this_thread::sleep_for(*kill_after);
      ::kill(child, SIGKILL);
    }
    // Waiting here also makes sure the child is gone before the parent opens the profile.
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  }

  void check_after_crash(const std::string& label) {
    open();
    check_library(label, keeper_);
    close();
  }

  stdfs::path source_;
};

TEST_F(CrashTest, KilledAtEveryStageBoundary) {
  const std::vector<std::string> steps = {"job.queued",
                                          "job.preparing",
                                          "job.building_package",
                                          "job.package_verified",
                                          "import.published",
                                          "job.package_published",
                                          "job.indexing_headwords",
                                          "job.headwords_verified",
                                          "job.activating",
                                          "import.activated",
                                          "job.active_fts_pending",
                                          "job.indexing_fts",
                                          "job.ready"};
  // The profile is kept between rounds, so each later crash meets the jobs and packages left by
  // the earlier ones.
  for (const auto& step : steps) {
    const int status = crash(step, std::nullopt);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << step << " was never reached (status " << status
        << "): " << read_outcome(folder_ / "child-outcome.txt");
    check_after_crash(step);
  }
}

TEST_F(CrashTest, KilledAtRandomMoments) {
  // The fixed seed repeats the same delays on each run with the same standard library.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay(0, 400000);
  for (int round = 0; round < 8; ++round) {
    const auto after = std::chrono::microseconds(delay(random));
    // The status is ignored, as only the state left behind counts. The longest delay of 0.4 s is
    // shorter than the child's closing sleep of 0.5 s.
    crash("", after);
    check_after_crash("random " + std::to_string(after.count()) + " us");
  }
}

}  // namespace
}  // namespace vorlane_host::testing
