/*
 * Checks the probe that tries out a staged worker module on a small sample, the canary, before the
 * module is accepted. Each test builds a TestWorkerModule from package files and a scripted worker
 * scenario, calls probe() and compares the result or error. An import module is measured against
 * the description in its package, an export module against articles the probe supplies. Tests that
 * look for leftovers point TMPDIR at a folder of their own, normally after building the module,
 * and then list the canary folders still in it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "run_support.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_module_runtime/probe/worker_probe.hpp"
#include "vorlane_module_runtime_testing/entry_line.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::probe {
namespace {

using namespace std::chrono_literals;
using vorlane_model::json::Value;
using vorlane_module_runtime_testing::TestModuleFile;
using vorlane_module_runtime_testing::TestModuleOptions;
using vorlane_module_runtime_testing::TestWorkerModule;

// An entry line with a headword and a zone text.
std::string canary_line(const std::string& id) {
  // The id is pasted in unescaped. The headword and the zone text are what description() asks for,
  // so changing one means changing the other.
  return R"({"type":"entry","body":{"source_id":")" + id +
         R"(","parent_source_id":null,"source_name":"s.dsl","source_line":1,"raw_headwords":["кот"],)"
         R"("headwords":[{"text":"кот","search_form":"кот","kind":"primary"}],"display_headword":"кот",)"
         R"("html":"<p>x</p>","zones":[{"kind":"definition","text":"домашний зверь","source_tag":null}],)"
         R"("links":[],"resource_keys":[],"source_fingerprint":"f"}})";
}

// What the worker must reproduce. The text "зверь" is just a part of the zone text "домашний
// зверь" in canary_line, so a text need not match a whole zone. Resources map a key to the SHA-256
// of the content in hex; the key here is \cat.png, the same as in scripted().
Value description(std::uint64_t entries, const std::string& resource_digest) {
  return {{"source", "payload/probe/sample.dsl"},
          {"attachments", Value::array()},
          {"entries", entries},
          {"headwords", Value::array({"кот"})},
          {"texts", Value::array({"зверь"})},
          {"resources", Value::object({{"\\cat.png", resource_digest}})}};
}

// Each file is a path, its bytes and an executable flag. The parameter sets the flag of the
// description alone; the sample stays non-executable.
TestModuleOptions with_canary(const std::string& probe_json, bool executable = false) {
  TestModuleOptions options;
  options.files = {{"payload/probe/sample.dsl", "#NAME \"x\"\n", false},
                   {"payload/probe.json", probe_json, executable}};
  return options;
}

// The worker sends one entry and one resource with the content "meow", whatever the summary says.
// A test can therefore make the summary disagree with what was really sent.
Value scripted(const Value& summary) {
  return {{"name", "scripted_import"},
          {"lines", Value::array({canary_line("1")})},
          {"resource_files", Value::array({Value::array({"\\cat.png", "meow"})})},
          {"summary", summary}};
}

Value summary(std::uint64_t entries, std::uint64_t resources) {
  return {{"entries", entries}, {"resources", resources}, {"warnings", 0}};
}

// The probe's temporary folders go to a folder of the test's own.
class WorkerProbeTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so without this later tests would be sent to a
  // folder that goes away with temp_. A variable that was unset before is unset again, not left
  // empty.
  ~WorkerProbeTest() override {
    if (!switched_) return;
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  void use_private_temp() {
    // The old value is saved on the first call only. A test that calls this in a loop would
    // otherwise save its own folder as the original value and restore that at the end.
    if (const char* now = std::getenv("TMPDIR"); now != nullptr && !switched_) saved_ = now;
    switched_ = true;
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
  }
  // The canary folders still there (a test module made after the switch
  // lives there too).
  [[nodiscard]] std::vector<std::string> left_behind() const {
    auto names = vorlane_module_runtime::testing::names_in(temp_.path());
    std::erase_if(names,
                  [](const std::string& name) { return !name.starts_with(".vorlane-canary-"); });
    return names;
  }
  vorlane_testing::TestFolder temp_;
  std::optional<std::string> saved_;
  bool switched_ = false;
};

TEST_F(WorkerProbeTest, ImportCanaryThatReproducesTheExpectationPasses) {
  const TestWorkerModule module(
      with_canary(description(1, vorlane_model::crypto::sha256_hex("meow")).dump()),
      scripted(summary(1, 1)));
  use_private_temp();
  WorkerProbe probe;
  auto result = probe.probe(module.staged(), {}, {});
  ASSERT_TRUE(result) << result.error();
  // A pass reports the reference of the staged module and the capabilities declared in its
  // manifest.
  EXPECT_EQ(result->module_ref, module.staged()->module_ref);
  EXPECT_EQ(result->capabilities, module.manifest().provides);
  EXPECT_TRUE(left_behind().empty());
}

TEST_F(WorkerProbeTest, OneArticleMoreInTheSummaryFailsWithTheThreeCounts) {
  // The worker sends one entry, as the description expects, but its summary claims two. Counting
  // the entries received is thus not enough for a pass: the summary must agree as well, and the
  // error details carry all three numbers.
  const TestWorkerModule module(
      with_canary(description(1, vorlane_model::crypto::sha256_hex("meow")).dump()),
      scripted(summary(2, 1)));
  use_private_temp();
  auto result = WorkerProbe().probe(module.staged(), {}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "worker_canary_failed");
  EXPECT_EQ(result.error().message, "Worker не воспроизвёл эталонные статьи и ресурсы");
  EXPECT_EQ(result.error().details["entries"], 1);
  EXPECT_EQ(result.error().details["expected_entries"], 1);
  EXPECT_EQ(result.error().details["summary_entries"], 2);
  EXPECT_TRUE(left_behind().empty());
}

TEST_F(WorkerProbeTest, DescriptionIsCheckedBeforeAnyWorkerStarts) {
  const std::string good = description(1, std::string(64, '0')).dump();
  struct Case {
    const char* name;
    TestModuleOptions options;
    const char* code;
    const char* message;
  };
  TestModuleOptions undeclared;
  // Trailing spaces keep the JSON valid while bringing it to exactly 0x100000 = 1048576 bytes, the
  // largest size accepted. The next one is a byte longer, 1048577, and is refused.
  TestModuleOptions exact = with_canary(good + std::string(0x100000 - good.size(), ' '));
  TestModuleOptions over = with_canary(good + std::string(0x100001 - good.size(), ' '));
  // An expectation of no entries lies outside the permitted bounds, even though the message speaks
  // of exceeding them.
  Value zero = description(0, std::string(64, '0'));
  // A null message means that just the code is compared, as for the broken JSON.
  const std::vector<Case> cases = {
      {"no description", undeclared, "worker_canary_missing", "В подписанном пакете нет canary"},
      {"executable description", with_canary(good, true), "worker_canary_missing",
       "В подписанном пакете нет canary"},
      {"one byte over 1 MiB", over, "worker_canary_failed", "Описание canary слишком велико"},
      {"not JSON", with_canary("{"), "invalid_data", nullptr},
      {"bounds", with_canary(zero.dump()), "worker_canary_failed",
       "Описание canary превысило пределы"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestWorkerModule module(c.options, {{"name", "hang"}});
    auto result = WorkerProbe().probe(module.staged(), {}, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    if (c.message != nullptr) {
      EXPECT_EQ(result.error().message, c.message);
    }
    // The hanging worker writes worker.pid once it runs, as the tests of abandoned probes rely on,
    // so a missing file shows that the refusal came before the start.
    EXPECT_FALSE(std::filesystem::exists(module.root() / "worker.pid"));
  }
  // Exactly 1 MiB is read, and then runs (the scripted worker fails the
  // resource digest).
  const TestWorkerModule module(exact, scripted(summary(1, 1)));
  auto result = WorkerProbe().probe(module.staged(), {}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Worker не воспроизвёл эталонные статьи и ресурсы");
}

TEST_F(WorkerProbeTest, OnlyWorkersAreProbed) {
  const TestWorkerModule module(Value{{"name", "hang"}});
  // A copy, so that changing the kind leaves the module's own staged data as it was. Everything
  // but the kind stays that of a worker.
  auto staged = std::make_shared<vorlane_modules::package::StagedModule>(*module.staged());
  staged->manifest.kind = vorlane_module_contracts::manifest::ModuleKind::ui;
  auto result = WorkerProbe().probe(staged, {}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "worker_kind_invalid");
  EXPECT_EQ(result.error().message, "Нужен worker probe");
}

TestModuleOptions exporter(const std::string& probe_json = "") {
  TestModuleOptions options;
  // The module can both import and export. Having the export capability is what selects the export
  // canary in the tests below.
  options.provides = {"import.dsl", "export.mdict"};
  options.export_contract = 1;
  // With no text given, the package has no description file at all, which the export canary
  // accepts.
  if (!probe_json.empty()) options.files = {{"payload/probe.json", probe_json, false}};
  return options;
}

TEST_F(WorkerProbeTest, ExportModuleGetsOnlyTheExportCanary) {
  // Its description is broken, which the export canary never reads.
  const TestWorkerModule module(exporter("{broken"), {{"name", "export"}});
  use_private_temp();
  auto result = WorkerProbe().probe(module.staged(), {}, {});
  ASSERT_TRUE(result) << result.error();
  // Both capabilities are reported although the import side was not tried.
  EXPECT_EQ(result->capabilities, (std::vector<std::string>{"import.dsl", "export.mdict"}));
  EXPECT_TRUE(left_behind().empty());
}

TEST_F(WorkerProbeTest, ExportCanaryFindsAnAlteredArticle) {
  // Each pair is a headword and its article. The first case alters the article and the second the
  // headword, so a change to either one must be noticed.
  const std::vector<std::pair<Value, const char*>> cases = {
      {Value::array({"Проверка", "<p>Другая статья</p>"}), "Экспортёр изменил содержание canary"},
      {Value::array({"Другое", "<p>Статья canary</p>"}), "Экспортёр изменил содержание canary"},
  };
  for (const auto& [article, message] : cases) {
    const TestWorkerModule module(exporter(),
                                  {{"name", "export"}, {"articles", Value::array({article})}});
    // Repeated in each round; the second module is made after the switch and so lives in this
    // folder too, where left_behind() skips it by its name.
    use_private_temp();
    auto result = WorkerProbe().probe(module.staged(), {}, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "worker_canary_failed");
    EXPECT_EQ(result.error().message, message);
    EXPECT_TRUE(left_behind().empty());
  }
}

TEST_F(WorkerProbeTest, AbandonedProbeEndsItsWorkerAndRemovesItsFolderBeforeReturning) {
  // The digest is a filler: the worker hangs, so no resource gets compared with it.
  const TestWorkerModule module(with_canary(description(1, "00").dump()), {{"name", "hang"}});
  use_private_temp();
  const vorlane_model::import::CancelToken cancel;
  std::vector<std::filesystem::perms> modes;
  // probe() blocks the test's thread, so the cancel has to come from another one. It waits for
  // worker.pid, which puts the cancel after the worker's start, and looks at the folders before
  // cancelling, while they still exist.
  std::jthread installer([&] {
    while (!std::filesystem::exists(module.root() / "worker.pid")) std::this_thread::sleep_for(5ms);
    // While the worker runs: its canary folder is the owner's only.
    for (const auto& name : left_behind()) {
      modes.push_back(std::filesystem::symlink_status(temp_.path() / name).permissions());
    }
    cancel.cancel();
  });
  auto result = WorkerProbe().probe(module.staged(), {}, cancel);
  // The thread fills modes, so it must have ended before the vector is read below.
  installer.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "cancelled");
  // Also fixes the number of folders: exactly one, with mode 0700.
  EXPECT_EQ(modes, std::vector<std::filesystem::perms>{std::filesystem::perms::owner_all});
  EXPECT_TRUE(left_behind().empty());
  pid_t pid = 0;
  std::ifstream(module.root() / "worker.pid") >> pid;
  // A pid of 0 would make the kill below address the test's own process group and succeed.
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and just asks whether the process exists. A zombie still counts as
  // existing, so this also demands that the worker has been reaped.
  EXPECT_NE(::kill(pid, 0), 0);
}

// The installer gives up on a probe by cancelling its token at the time
// limit and then lets the version's folder go; by the time that cancel has
// returned, the probe's worker must have ended, even one that ignores the
// cancel and would otherwise run through its grace.
TEST_F(WorkerProbeTest, ProbeAbandonedAtItsLimitHasNoWorkerLeftOnceTheCancelReturns) {
  const TestWorkerModule module(with_canary(description(1, "00").dump()), {{"name", "hang"}});
  use_private_temp();
  const vorlane_model::import::CancelToken cancel;
  const auto pid_file = module.root() / "worker.pid";
  // Both flags start at the value that fails the test, so a thread that did not get to its checks
  // cannot pass for a success.
  bool running_before = false;
  bool running_after = true;
  std::jthread installer([&] {
    while (!std::filesystem::exists(pid_file)) std::this_thread::sleep_for(5ms);
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    // Reads the process state from /proc. A missing entry or a zombie, state Z, counts as ended,
    // since neither runs code any more.
    const auto running = [pid] {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (pid <= 0 || !std::getline(stat, line)) return false;
      // The command name stands in parentheses and may itself contain a closing one, so the search
      // starts from the end. In "12 (a) b) S 1" the last parenthesis is followed by a space and
      // then the state, S, two characters on.
      const auto close = line.rfind(')');
      return close != std::string::npos && line[close + 2] != 'Z';
    };
    running_before = running();
    cancel.cancel();
    // Asked in the same thread straight after the cancel. Asking after probe() returned would also
    // accept a worker that ended later than the cancel.
    running_after = running();
  });
  auto result = WorkerProbe().probe(module.staged(), {}, cancel);
  installer.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "cancelled");
  EXPECT_TRUE(running_before);
  EXPECT_FALSE(running_after);
}

TEST_F(WorkerProbeTest, EachFailedFileCallOfAnImportCanaryLeavesNothingBehind) {
  using vorlane_model::fs::FsCall;
  const TestWorkerModule module(
      with_canary(description(1, vorlane_model::crypto::sha256_hex("meow")).dump()),
      scripted(summary(1, 1)));
  use_private_temp();
  // The faults are installed around the probe alone, so the module built above and the checks in
  // left_behind() use the normal file system.
  const auto probe_once = [&](vorlane_testing::FaultFileSystem& files) {
    const vorlane_model::fs::ScopedFileSystem installed(files);
    return WorkerProbe().probe(module.staged(), {}, {});
  };
  for (const auto kind :
       {FsCall::mkdir, FsCall::chmod, FsCall::open, FsCall::rename, FsCall::unlink, FsCall::list}) {
    vorlane_testing::FaultFileSystem counting;
    // The run without faults has to pass, or its count of calls would not cover the whole path of
    // a successful probe.
    ASSERT_TRUE(probe_once(counting));
    const std::size_t total = counting.calls(kind);
    // Without this a kind that the probe does not use would skip the loop below and pass without
    // testing anything.
    EXPECT_GT(total, 0U) << vorlane_model::fs::fs_call_name(kind);
    for (std::size_t nth = 1; nth <= total; ++nth) {
      SCOPED_TRACE(std::string(vorlane_model::fs::fs_call_name(kind)) + " #" + std::to_string(nth));
      vorlane_testing::FaultFileSystem faults;
      faults.fail_call(nth, EIO, kind);
      auto result = probe_once(faults);
      // The probe may survive a failed call. If it does not, the error must not be the one that
      // blames the worker for a wrong result, since the fault lay in the host's own file access.
      if (!result) {
        EXPECT_NE(result.error().code, "worker_canary_failed") << result.error();
      }
      EXPECT_TRUE(left_behind().empty());
    }
  }
}

}  // namespace
}  // namespace vorlane_module_runtime::probe
