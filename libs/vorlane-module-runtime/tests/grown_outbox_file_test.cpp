/*
 * Runs a test worker that writes more into an outbox file after announcing it, and checks that the
 * host refuses the run without taking anything added late. Sink and worker meet through two marker
 * files in the module root: the sink writes "reading" at its first item, then waits for "grown"
 * before it passes the item on. A batch and a resource are tried in turn, each with a fresh
 * module, job folder and sink.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run_support.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::process {
namespace {

using namespace std::chrono_literals;
using vorlane_model::json::Value;
using vorlane_module_runtime_testing::TestWorkerModule;
using vorlane_testing::TestFolder;

// Holds the first record (or resource) it is handed until the worker has
// written more into the file it announced: the host is then reading a file
// it has checked while the worker still writes to it.
class WaitingSink : public testing::RecordingSink {
 public:
  explicit WaitingSink(std::filesystem::path root) : root_(std::move(root)) {}

  vorlane_model::error::Result<void> push(vorlane_model::entry::ImportedEntry entry) override {
    let_worker_grow();
    return RecordingSink::push(std::move(entry));
  }
  vorlane_model::error::Result<void> resource(
      vorlane_model::import::ImportedResource resource) override {
    let_worker_grow();
    return RecordingSink::resource(std::move(resource));
  }

  // Counts by the recorded prefix, so what the base class records for other calls is left out.
  std::size_t pushes() const {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("push "); }));
  }

 private:
  // Shared by both overrides, so only the first item of either kind waits. The wait is bounded at
  // 1000 steps of 5 ms, about 5 s, so a worker that never grows its file cannot hang the test.
  void let_worker_grow() {
    if (std::exchange(waited_, true)) return;
    // The unnamed stream closes at the end of this statement, so the marker is written out before
    // polling starts.
    std::ofstream(root_ / "reading") << "reading";
    for (int i = 0; i < 1000 && !std::filesystem::exists(root_ / "grown"); ++i) {
      std::this_thread::sleep_for(5ms);
    }
  }

  std::filesystem::path root_;
  bool waited_ = false;
};

TEST(GrownOutboxFileTest, FileThatGrowsAfterItsCheckIsReadOnlyAsFarAsCheckedAndRefused) {
  const struct {
    const char* grow;
    std::size_t pushes;  // the checked records only, never those added after
  } cases[] = {
      {"batch", 100},
      {"resource", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grow);
    TestWorkerModule module(Value{{"name", "grow_after_check"}, {"grow", c.grow}});
    TestFolder job;
    WaitingSink sink(module.root());
    auto ran = module.invocation().execute_limited(testing::selection_in(job.path()), {}, sink, {},
                                                   std::nullopt);
    // Without this marker the wait merely ran out, and the refusal below would say nothing about
    // growth.
    EXPECT_TRUE(std::filesystem::exists(module.root() / "grown"));
    EXPECT_EQ(sink.pushes(), c.pushes);
    if (ran) {
      ADD_FAILURE() << "the run went through";
      continue;
    }
    EXPECT_EQ(ran.error().code, "worker_outbox_invalid");
    EXPECT_EQ(ran.error().message, "Некорректный путь outbox");
  }
}

}  // namespace
}  // namespace vorlane_module_runtime::process
