/*
 * Checks how a worker's options are read, first from a bare list through `WorkerArguments::parse`,
 * then from argc and argv through `WorkerRun::from_command_line`. The second path goes on to use
 * the module folder, so its tests tell by the error code whether the arguments themselves were
 * accepted.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "vorlane_module_sdk/worker/worker_run.hpp"

namespace vorlane_module_sdk::worker {
namespace {

TEST(WorkerArgumentsTest, TheHostsCommandLine) {
  const std::vector<std::string_view> import_run = {"--job",         "j", "--nonce", "n",
                                                    "--module-root", "/m"};
  auto parsed = WorkerArguments::parse(import_run);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->job_id, "j");
  EXPECT_EQ(parsed->nonce, "n");
  EXPECT_EQ(parsed->module_root, "/m");
  EXPECT_FALSE(parsed->operation.has_value());

  // The operation is optional: the same list without it parsed above and left the field empty.
  auto inspection = import_run;
  inspection.insert(inspection.end(), {"--operation", "inspect_archive"});
  parsed = WorkerArguments::parse(inspection);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->operation, "inspect_archive");

  // In turn: nothing at all, a required option left out, an option without its value, an option
  // given twice, and an unknown option beside a complete set.
  const std::vector<std::vector<std::string_view>> refused = {
      {},
      {"--job", "j", "--nonce", "n"},
      {"--job", "j", "--nonce", "n", "--module-root"},
      {"--job", "j", "--job", "k", "--nonce", "n", "--module-root", "/m"},
      {"--job", "j", "--nonce", "n", "--module-root", "/m", "--other", "x"},
  };
  for (const auto& arguments : refused) {
    auto refusal = WorkerArguments::parse(arguments);
    ASSERT_FALSE(refusal.has_value());
    EXPECT_EQ(refusal.error().code, "invalid_data");
  }
}

TEST(WorkerArgumentsTest, TheProgramsOwnCommandLineSkipsItsName) {
  const char* const wrong[] = {"worker", "--job", "j"};
  auto refused = WorkerRun::from_command_line(3, wrong);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, "invalid_data");
  // Read as the host's arguments, the program name would be refused too;
  // here the arguments pass and the missing module.json is what fails.
  const char* const right[] = {
      "worker", "--job", "j", "--nonce", "n", "--module-root", "/nonexistent/vorlane-module"};
  // Seven counts the program name and three pairs of option and value.
  auto missing = WorkerRun::from_command_line(7, right);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().code, "invalid_data");
}

}  // namespace
}  // namespace vorlane_module_sdk::worker
