/*
 * Runs whole imports through the engine and a real worker process, once to the end and then with
 * the host killed at chosen steps. For a crash the test forks: the child imports until it is
 * killed, while the parent waits, opens the engine over the same profile and examines what is
 * left. The module root is closed before the fork and reopened first in the child, then in the
 * parent after the child's death, so the two do not use it at the same time.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine_support.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_module_runtime::testing {
namespace {

using vorlane_model::jobs::JobStage;

vorlane_model::search::SearchRequest query(const std::string& text) {
  vorlane_model::search::SearchRequest request;
  request.api_version = 1;
  request.request_id = "q";
  request.query = text;
  request.limit = 5;
  return request;
}

TEST(EngineImportTest, AJobThroughTheWorkerIsReadyAndSearchable) {
  // 40 entries in batches of 16 make three batches of 16, 16 and 8. The entry e37 searched below
  // belongs to the last, short one, so a lost final batch would show.
  EngineWithWorker world({{"name", "import"}, {"entries", 40}, {"per_batch", 16}});
  auto host = world.open_host();
  ASSERT_TRUE(host) << host.error();
  auto job = world.start_import(*host);
  ASSERT_TRUE(job) << job.error();
  const auto done = wait_finished(*host, *job);
  ASSERT_EQ(done.stage, JobStage::ready) << (done.error ? done.error->text() : "");
  const auto dictionaries = host->library_snapshot().dictionaries;
  ASSERT_EQ(dictionaries.size(), 1U);
  EXPECT_EQ(dictionaries[0].dictionary_id, done.dictionary_id);
  auto hits = host->search(query("e37"), {});
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_FALSE(hits->hits.empty());
  EXPECT_EQ(hits->hits[0].headword, "e37");
  EXPECT_TRUE(processes_running(world.worker_program()).empty());
}

// The child: the engine over the module root, one import through the test
// worker, the process killed at `step`. Never returns into the framework.
[[noreturn]] void import_until_killed(EngineWithWorker& world, const std::string& step) {
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  faults.stop_at_step(step);
  // Each exit code names the stage that failed, and the parent prints the status. _exit also skips
  // the destructors and exit handlers that the child inherited from the test process.
  if (!world.modules().reopen()) _exit(2);
  auto host = world.open_host();
  if (!host) _exit(3);
  auto job = world.start_import(*host);
  if (!job) _exit(4);
  (void)wait_finished(*host, *job);
  _exit(0);  // the step never came
}

TEST(EngineImportCrashTest, AHostKilledMidImportLeavesAnInterruptedJobAndNoWorker) {
  for (const std::string step :
       {"worker.spawned", "worker.batch.taken", "worker.batch.fed", "worker.outbox.removed"}) {
    SCOPED_TRACE(step);
    EngineWithWorker world({{"name", "import"}, {"entries", 6}, {"per_batch", 2}});
    world.modules().close();
    const pid_t child = ::fork();
    if (child == 0) import_until_killed(world, step);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only death by SIGKILL counts; a child that exits by itself never reached the step or failed
    // before it.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    // The worker dies with its host, a moment later.
    const auto program = world.worker_program();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!processes_running(program).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(processes_running(program).empty());

    ASSERT_TRUE(world.modules().reopen());
    auto host = world.open_host();
    ASSERT_TRUE(host) << host.error();
    auto page = host->jobs_page(std::nullopt, 10);
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->size(), 1U);
    EXPECT_EQ((*page)[0].stage, JobStage::interrupted);
    EXPECT_TRUE(host->library_snapshot().dictionaries.empty());
    std::error_code none;
    // is_empty returns false on an error, such as a folder that was never created, and then the
    // error code makes the check pass.
    EXPECT_TRUE(std::filesystem::is_empty(world.profile() / "packages", none) || none);
    // The killed host could not give back its hold on the module version, so reopening must not
    // count it as leased.
    EXPECT_EQ(world.modules().manager()->leases().leased_versions(), 0U);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.profile()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".worker-")) << entry.path();
  }
}

}  // namespace
}  // namespace vorlane_module_runtime::testing
