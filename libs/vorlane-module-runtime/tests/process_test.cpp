/*
 * Starts a real worker program through the host's own calls and checks what reaches the worker,
 * what comes back and what is left on disk. A worker test builds a TestWorkerModule whose JSON
 * scenario picks the worker's behaviour, and a TestFolder as the job folder. It then either asks
 * for a grant and inspects, or runs a whole import with a sink that records its calls. The last
 * two tests start no worker: they check the entrypoint file against its manifest and the size cap
 * of module.json. Errors are compared by code and in places by exact text, so rewording a message
 * breaks tests here.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run_support.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_module_runtime/process/verify_os_signature.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"
#include "vorlane_module_sdk/protocol/module_json.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::process {
namespace {

using ::testing::ElementsAre;
using testing::RecordingSink;
using testing::selection_in;
using ::testing::UnorderedElementsAre;
using vorlane_model::import::CancelToken;
using vorlane_model::json::Value;
using vorlane_module_runtime_testing::TestWorkerModule;
using vorlane_testing::TestFolder;

// For scenarios that need only a name; tests with further settings build the Value themselves.
Value scenario(const std::string& name) {
  return {{"name", name}};
}

// Returns the list of strings the worker answers with, so under the echo scenarios the result is
// what the worker saw of its own arguments, variables or descriptors.
vorlane_model::error::Result<std::vector<std::string>> inspect(const TestWorkerModule& module,
                                                               const std::filesystem::path& job,
                                                               const CancelToken& cancel = {}) {
  const auto invocation = module.invocation();
  // An existing folder is no error here, so a test may inspect twice with the same job.
  std::filesystem::create_directories(job / "scratch");
  auto grant = invocation.grant(selection_in(job), {}, job);
  EXPECT_TRUE(grant.has_value());
  return invocation.inspect(*grant, job / "scratch", cancel);
}

TEST(WorkerProcessTest, InspectionGetsItsArgumentsInOrder) {
  TestWorkerModule module(scenario("echo_args"));
  TestFolder job;
  auto args = inspect(module, job.path());
  ASSERT_TRUE(args.has_value()) << args.error();
  // Four pairs of flag and value, without the program name. The size is asserted because the lines
  // below index up to 7.
  ASSERT_EQ(args->size(), 8U);
  EXPECT_EQ((*args)[0], "--job");
  EXPECT_TRUE(vorlane_model::id::is_uuid_v4_text((*args)[1]));
  EXPECT_EQ((*args)[2], "--nonce");
  EXPECT_TRUE(vorlane_model::id::is_uuid_v4_text((*args)[3]));
  // One value used for both the job and the nonce would pass the two UUID checks, so they are
  // compared as well.
  EXPECT_NE((*args)[1], (*args)[3]);
  EXPECT_EQ((*args)[4], "--module-root");
  EXPECT_EQ((*args)[5], module.root().string());
  EXPECT_EQ((*args)[6], "--operation");
  EXPECT_EQ((*args)[7], "inspect_archive");
}

// Both variables are set in the test's own process first, so the secret is there to be inherited.
// LC_TIME shows that a listed name still passes: an empty environment would satisfy the loop by
// itself.
TEST(WorkerProcessTest, WorkerGetsOnlyTheListedVariablesAndNoHostDescriptor) {
  ::setenv("VORLANE_TEST_SECRET", "s3cret", 1);
  ::setenv("LC_TIME", "C", 1);
  TestWorkerModule module(scenario("echo_env"));
  TestFolder job;
  // A host descriptor without close-on-exec must still not reach the worker.
  const int leaked = ::open("/dev/null", O_RDONLY);
  auto env = inspect(module, job.path());
  ASSERT_TRUE(env.has_value()) << env.error();
  for (const auto& entry : *env) {
    // "LC_TIME=C" gives "LC_TIME"; an entry without '=' is kept whole, because find then returns
    // npos.
    const auto name = entry.substr(0, entry.find('='));
    EXPECT_TRUE(name == "PATH" || name == "HOME" || name == "LANG" || name.starts_with("LC_") ||
                name == "TZ" || name == "TMPDIR")
        << entry;
  }
  EXPECT_THAT(*env, ::testing::Contains("LC_TIME=C"));
  module.set_scenario(scenario("echo_fds"));
  // The extra descriptor has to stay open until this second worker has run, or there would be
  // nothing to leak.
  auto fds = inspect(module, job.path());
  ::close(leaked);
  ASSERT_TRUE(fds.has_value()) << fds.error();
  // 0 to 2, and the one the listing itself opened.
  EXPECT_EQ(fds->size(), 4U) << ::testing::PrintToString(*fds);
  // The number of the fourth descriptor is left open; only the three standard ones are fixed.
  EXPECT_THAT(*fds, ::testing::IsSupersetOf({"0", "1", "2"}));
}

TEST(WorkerProcessTest, EntrypointOutsideTheVersionFolderStartsNothing) {
  TestWorkerModule module(scenario("echo_args"));
  TestFolder outside;
  // A copy of the real program, so that the outside cases point at a file that exists and are
  // refused for where it lies.
  std::filesystem::copy_file(TestWorkerModule::program(), outside / "worker");
  std::filesystem::create_symlink(outside / "worker", module.root() / "bin" / "link");
  TestFolder job;
  // The first path climbs out and back in before leaving for good: with the root at /tmp/a and the
  // other folder at /tmp/b it is "../a/../b/worker", which resolves to /tmp/b/worker. The second
  // leaves through a symlink, and the third is the version folder itself. The fourth stays inside
  // but names no file, hence its different code.
  const struct {
    std::string entrypoint;
    std::string code;
  } cases[] = {
      {"../" + module.root().filename().string() + "/../" +
           std::filesystem::relative(outside / "worker", module.root().parent_path()).string(),
       "worker_entrypoint_invalid"},
      {"bin/link", "worker_entrypoint_invalid"},
      {".", "worker_entrypoint_invalid"},
      {"bin/missing", "file_not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entrypoint);
    // A new invocation for each case, so that only the entrypoint differs from a working one.
    auto invocation = module.invocation();
    invocation.entrypoint = c.entrypoint;
    auto grant = invocation.grant(selection_in(job.path()), {}, job.path());
    auto ran = invocation.inspect(*grant, job / "scratch", {});
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().code, c.code);
    if (c.code == "worker_entrypoint_invalid") {
      EXPECT_EQ(ran.error().message, "Entrypoint вне пакета");
    }
  }
}

TEST(WorkerProcessTest, ImportReachesTheSinkAndLeavesNoOutbox) {
  // Five entries in batches of two make three batches of 2, 2 and 1. One resource per batch gives
  // the three resources expected below.
  TestWorkerModule module(Value{{"name", "import"},
                                {"entries", 5},
                                {"per_batch", 2},
                                {"resources", 1},
                                {"resource_bytes", 70000}});
  TestFolder job;
  RecordingSink sink;
  auto summary =
      module.invocation().execute_limited(selection_in(job.path()), {}, sink, {}, std::nullopt);
  ASSERT_TRUE(summary.has_value()) << summary.error();
  EXPECT_EQ(summary->entries, 5U);
  EXPECT_EQ(summary->resources, 3U);
  // The order is part of the check: the entries of a batch arrive before its resource. The 70000
  // is the file's size read during the call, so the file must still exist at that moment.
  EXPECT_THAT(sink.calls,
              ElementsAre("push e0", "push e1", "resource key-0 70000", "push e2", "push e3",
                          "resource key-1 70000", "push e4", "resource key-2 70000"));
  EXPECT_TRUE(testing::names_in(job.path()).empty())
      << ::testing::PrintToString(testing::names_in(job.path()));
}

// The job folder is the parent of the scratch folder. "scratch" has an empty parent path and "/"
// is its own parent, so neither names one.
TEST(WorkerProcessTest, ScratchFolderWithoutParentIsRefusedBeforeAnyFolderIsMade) {
  TestWorkerModule module(scenario("import"));
  for (const std::filesystem::path scratch : {"scratch", "/"}) {
    RecordingSink sink;
    // Same field order as in selection_in(), with the scratch folder third.
    auto ran =
        module.invocation().execute_limited({"a", {}, scratch, {}}, {}, sink, {}, std::nullopt);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().code, "worker_grant_invalid");
    EXPECT_EQ(ran.error().message, "Не задан каталог задачи");
  }
}

// The umask belongs to the whole process, so it is put back before the first assertion can leave
// the test.
TEST(WorkerProcessTest, RunFoldersAreOwnerOnly) {
  TestWorkerModule module(Value{{"name", "import"}, {"entries", 1}});
  TestFolder job;
  // An umask that would leave the folders open to everyone.
  const mode_t previous = ::umask(0);
  // Looks at the folders from inside push(), because they exist only while the run lasts.
  struct Probe : RecordingSink {
    std::filesystem::path job;
    std::vector<mode_t> modes;
    vorlane_model::error::Result<void> push(vorlane_model::entry::ImportedEntry entry) override {
      for (const auto& name : testing::names_in(job)) {
        struct stat info {};
        if (name.starts_with(".worker-") && ::stat((job / name).c_str(), &info) == 0) {
          // Drops the file type bits and keeps the permission, set-id and sticky bits, so a folder
          // gives plain 0700.
          modes.push_back(info.st_mode & 07777);
        }
      }
      return RecordingSink::push(std::move(entry));
    }
  } sink;
  sink.job = job.path();
  auto ran =
      module.invocation().execute_limited(selection_in(job.path()), {}, sink, {}, std::nullopt);
  ::umask(previous);
  ASSERT_TRUE(ran.has_value()) << ran.error();
  // One entry means one push and one look at the job folder, so the two modes belong to two
  // separate folders.
  EXPECT_THAT(sink.modes, ElementsAre(0700, 0700));
}

TEST(OsSignatureTest, EntrypointMustBeTheListedExecutableFile) {
  TestWorkerModule module(scenario("silent"));
  const auto good = module.manifest();
  EXPECT_TRUE(verify_os_signature(module.root(), good, {}).has_value());

  // Each copy departs from the accepted manifest in one field, so a refusal can be traced to that
  // field.
  auto not_listed = good;
  not_listed.entrypoint = "bin/other";
  auto not_executable = good;
  not_executable.files[0].executable = false;
  auto wrong_size = good;
  wrong_size.files[0].bytes += 1;
  auto wrong_digest = good;
  // Keeps the length of a SHA-256 in hex, so only the value is wrong.
  wrong_digest.files[0].sha256 = std::string(64, '0');
  for (const auto* manifest : {&not_listed, &not_executable, &wrong_size, &wrong_digest}) {
    auto verdict = verify_os_signature(module.root(), *manifest, {});
    ASSERT_FALSE(verdict.has_value());
    EXPECT_EQ(verdict.error().code, "worker_entrypoint_invalid");
    EXPECT_EQ(verdict.error().message, "Entrypoint не совпадает с манифестом");
  }

  CancelToken cancel;
  // Cancelled before the call and used with the good manifest, so the token is the only reason to
  // fail.
  cancel.cancel();
  auto cancelled = verify_os_signature(module.root(), good, cancel);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().code, "cancelled");

  // A link in place of the file, even to the very same bytes, is refused.
  std::filesystem::rename(module.root() / "bin" / "worker", module.root() / "real");
  // The link's target stays inside the module root, so the refusal is for being a link and not for
  // leaving the package.
  std::filesystem::create_symlink(module.root() / "real", module.root() / "bin" / "worker");
  auto linked = verify_os_signature(module.root(), good, {});
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().code, "worker_entrypoint_invalid");
}

// Tests both sides of the limit: exactly the maximum is read, one byte more is refused. The
// content is only spaces, which is not valid JSON, so success here means read and not parsed.
TEST(ModuleJsonTest, OverOneMebibyteIsRefused) {
  using vorlane_module_sdk::protocol::kMaxModuleJsonBytes;
  using vorlane_module_sdk::protocol::read_module_json;
  TestFolder root;
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is read.
  std::ofstream(root / "module.json") << std::string(kMaxModuleJsonBytes, ' ');
  EXPECT_TRUE(read_module_json(root.path()).has_value());
  std::ofstream(root / "module.json") << std::string(kMaxModuleJsonBytes + 1, ' ');
  auto refused = read_module_json(root.path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, "module_manifest_invalid");
}

}  // namespace
}  // namespace vorlane_module_runtime::process
