/*
 * Checks how the host consumes what a worker leaves in its outbox. A reference gives a file's
 * name, size, digest, ordinal and type; the host checks it, moves the work to its private folder
 * and pushes the records and resources to a sink. Most tests write a file through the Outbox
 * helper, pass on the reference it returns, sometimes falsified, and compare the error code with
 * the calls that RecordingSink noted. The last test runs whole worker modules instead and fails
 * their host-side file calls by number.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <limits>

#include "pipe.hpp"
#include "run_support.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_module_runtime/outbox/artifact_handler.hpp"
#include "vorlane_module_runtime/outbox/consume.hpp"
#include "vorlane_module_runtime/outbox/outbox_name.hpp"
#include "vorlane_module_runtime/outbox/verify_cancellable.hpp"
#include "vorlane_module_runtime_testing/entry_line.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::outbox {
namespace {

using ::testing::ElementsAre;
using testing::RecordingSink;
using vorlane_model::import::CancelToken;
using vorlane_model::json::Value;
using vorlane_module_contracts::wire::OutboxRefV1;
using vorlane_testing::TestFolder;

// The extra text is spliced into the JSON as it stands, so it must start with its own comma, as in
// the progress cases below. Callers add the LF themselves.
std::string entry(const std::string& id, const std::string& extra = "") {
  return vorlane_module_runtime_testing::entry_line(id, extra);
}

// Ids count from 0 and each line ends in LF: lines(2) holds e0 and e1, and lines(0) is empty.
std::string lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += entry("e" + std::to_string(i)) + "\n";
  return text;
}

// An outbox and its private folder, with files written as a worker would.
class Outbox {
 public:
  // Both folders must exist before put() runs, because an ofstream does not create missing
  // directories.
  Outbox() {
    std::filesystem::create_directory(folders_.outbox);
    std::filesystem::create_directory(folders_.private_folder);
  }
  // The size and digest are computed from the same bytes that are written, so the returned
  // reference is valid as it stands. Tests of refusals alter a copy of it or pass another type.
  // Writing the same name again replaces the file's content.
  OutboxRefV1 put(const std::string& name, const std::string& bytes,
                  const std::string& type = "records", const std::string& ordinal = "1") const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reference is handed out. Binary mode keeps the file's length equal to bytes.size().
    std::ofstream(folders_.outbox / name, std::ios::binary) << bytes;
    return {name, bytes.size(), vorlane_model::crypto::sha256_hex(bytes), ordinal, type};
  }
  // The key is pasted in without escaping, so it must not contain quotes or backslashes. The line
  // comes without its LF.
  std::string resource_line(const std::string& key, const OutboxRefV1& ref) const {
    return R"({"type":"resource","body":{"key":")" + key + R"(","artifact":)" +
           vorlane_model::json::to_compact(ref) + "}}";
  }
  const RunFolders& folders() const { return folders_; }

 private:
  // Must stay above folders_: members are initialised in declaration order, and folders_ builds
  // its paths from root_.
  TestFolder root_;
  RunFolders folders_{root_ / "outbox", root_ / "private"};
};

// An empty code means the batch must succeed, and an empty message means the message is not
// compared. The calls are expected in both outcomes, since a refused batch may already have pushed
// records.
struct Case {
  std::string name;
  // A function rather than a string, so the 40 MiB texts are built when their case runs and not
  // all held at once.
  std::function<std::string()> batch;
  std::vector<std::string> calls;
  std::string code;
  std::string message;
};

TEST(OutboxConsumeTest, BatchRules) {
  const std::string invalid = "worker_outbox_invalid";
  // Spaces after a JSON value are legal, so the padded line still parses as one record. The size
  // excludes the LF and must be at least the length of the bare entry, or the unsigned subtraction
  // wraps.
  const auto padded = [](std::size_t bytes) {
    std::string line = entry("big");
    line.append(bytes - line.size(), ' ');
    return line;
  };
  // Shared by the 128 and 129 line cases: the 129th line is refused, yet the 128 records before it
  // have already reached the sink and are not taken back.
  std::vector<std::string> first_128;
  for (int i = 0; i < 128; ++i) first_128.push_back("push e" + std::to_string(i));
  // The blank line case ends in two LFs, so an empty line stands where a record is due and fails
  // to parse after e0 was pushed. A missing final LF, in contrast, is accepted. A 40 MiB line may
  // stand alone in a batch; with a second record beside it the batch is refused, though both
  // pushes have happened by then.
  const Case cases[] = {
      {"128 lines", [] { return lines(128); }, first_128, "", ""},
      {"129 lines", [] { return lines(129); }, first_128, invalid, "Слишком много записей batch"},
      {"last line without LF",
       [] { return lines(1) + entry("last"); },
       {"push e0", "push last"},
       "",
       ""},
      {"blank last line", [] { return lines(1) + "\n"; }, {"push e0"}, "invalid_data", ""},
      {"40 MiB with one record", [&] { return padded(40 << 20) + "\n"; }, {"push big"}, "", ""},
      {"40 MiB with two records",
       [&] { return padded(40 << 20) + "\n" + lines(1); },
       {"push big", "push e0"},
       invalid,
       "Большая запись должна передаваться отдельно"},
      {"progress routing",
       [] {
         // Progress is reported after the push of its own record. Totals of 0 (a) and completed
         // above total, 7 of 5 (b), are dropped without failing the batch. With no unit given (d),
         // the count is taken as bytes.
         return entry("a", R"(,"package_progress":{"completed":5,"total":0})") + "\n" +
                entry("b", R"(,"package_progress":{"completed":7,"total":5})") + "\n" +
                entry("c", R"(,"package_progress":{"completed":3,"total":9,"unit":"entries"})") +
                "\n" + entry("d", R"(,"package_progress":{"completed":3,"total":9})") + "\n" +
                entry("e", R"(,"package_progress":{"completed":4,"total":9,"unit":"bytes"})");
       },
       {"push a", "push b", "push c", "entries 3/9", "push d", "bytes 3/9", "push e", "bytes 4/9"},
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outbox outbox;
    const auto ref = outbox.put("batch-1", c.batch());
    RecordingSink sink;
    auto taken = consume(outbox.folders(), ref, sink, {}, std::nullopt);
    // Compared before the outcome, so the pushes made ahead of a refusal are checked too.
    EXPECT_EQ(sink.calls, c.calls);
    if (c.code.empty()) {
      EXPECT_TRUE(taken.has_value()) << taken.error();
    } else {
      ASSERT_FALSE(taken.has_value());
      EXPECT_EQ(taken.error().code, c.code);
      if (!c.message.empty()) {
        EXPECT_EQ(taken.error().message, c.message);
      }
    }
  }
}

TEST(OutboxConsumeTest, ReferenceRefusals) {
  Outbox outbox;
  const auto good = outbox.put("batch-1", lines(1));
  // The reference keeps the size and digest of the target's bytes, so being a symbolic link is the
  // one thing left to refuse it for.
  auto link = outbox.put("target", lines(1));
  std::filesystem::create_symlink(outbox.folders().outbox / "target",
                                  outbox.folders().outbox / "link");
  link.path = "link";
  auto wrong_size = good;
  wrong_size.bytes += 1;
  auto wrong_digest = outbox.put("batch-2", lines(1));
  wrong_digest.sha256 = std::string(64, '0');
  auto upper_digest = outbox.put("batch-3", lines(1));
  // The digest is the same number in another spelling; the expected hash error shows that the
  // comparison is case-sensitive. Digits pass through toupper unchanged.
  for (auto& ch : upper_digest.sha256) ch = static_cast<char>(std::toupper(ch));
  auto not_records = good;
  not_records.type = "resource";
  // Its file, size and digest are right and the batch around it is good, so the refusal must come
  // from the type of the nested artifact.
  const auto resource_as_records = outbox.put("r", "bytes", "records");
  const auto with_bad_resource =
      outbox.put("batch-4", outbox.resource_line("k", resource_as_records) + "\n");
  const struct {
    std::string name;
    OutboxRefV1 ref;
    std::string code;
    std::string message;
  } cases[] = {
      {"a link of the right size and digest", link, "worker_outbox_invalid",
       "Некорректный путь outbox"},
      {"size differs", wrong_size, "worker_outbox_invalid", "Некорректный путь outbox"},
      {"digest differs", wrong_digest, "worker_outbox_hash", "Неверный хеш outbox"},
      {"upper-case digest", upper_digest, "worker_outbox_hash", "Неверный хеш outbox"},
      {"not a batch", not_records, "worker_outbox_invalid", "Ожидался batch статей"},
      {"resource of type records", with_bad_resource, "worker_outbox_invalid", "Ожидался ресурс"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    auto taken = consume(outbox.folders(), c.ref, sink, {}, std::nullopt);
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().code, c.code);
    EXPECT_EQ(taken.error().message, c.message);
  }
}

TEST(OutboxConsumeTest, CanaryBudgetRefusesABigResourceBeforeReadingIt) {
  Outbox outbox;
  // The declared 17 MiB file does not even exist: the budget is judged first.
  const OutboxRefV1 big{"huge", 17U << 20, std::string(64, '0'), "1", "resource"};
  const auto batch = outbox.put("batch-1", outbox.resource_line("k", big) + "\n");
  RecordingSink sink;
  // The last argument is the budget in bytes: 16 << 20 is 16777216, while the resource declares 17
  // << 20, which is 17825792. The batch file itself is far smaller and passes.
  auto taken = consume(outbox.folders(), batch, sink, {}, std::uint64_t{16} << 20);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().code, "worker_canary_failed");
  EXPECT_EQ(taken.error().message, "Артефакт canary превысил бюджет");
}

TEST(OutboxConsumeTest, ResourcesReachTheSinkFromThePrivateFolderAndAreDeleted) {
  Outbox outbox;
  const auto resource = outbox.put("res", std::string(100000, 'r'), "resource", "9");
  const auto batch = outbox.put("batch-1", outbox.resource_line("img.png", resource) + "\n");
  // Notes where the file lay at the moment of the call, then forwards to RecordingSink so the call
  // is still recorded. The path has to be copied before the resource is moved on.
  struct : RecordingSink {
    std::filesystem::path seen;
    vorlane_model::error::Result<void> resource(
        vorlane_model::import::ImportedResource resource) override {
      seen = resource.path;
      return RecordingSink::resource(std::move(resource));
    }
  } sink;
  ASSERT_TRUE(consume(outbox.folders(), batch, sink, {}, std::nullopt).has_value());
  EXPECT_THAT(sink.calls, ElementsAre("resource img.png 100000"));
  EXPECT_EQ(sink.seen.parent_path(), outbox.folders().private_folder);
  // Success leaves neither the batch file nor the resource in either folder, so the path in
  // sink.seen no longer leads to a file.
  EXPECT_TRUE(testing::names_in(outbox.folders().outbox).empty());
  EXPECT_TRUE(testing::names_in(outbox.folders().private_folder).empty());
}

TEST(OutboxTakeOverTest, FileSwappedInAfterTheTakeOverIsNotTheOneRead) {
  Outbox outbox;
  const std::string good = lines(1);
  const auto ref = outbox.put("batch-1", good);
  auto taken = take_over(outbox.folders(), ref, "batch", {}, std::nullopt);
  ASSERT_TRUE(taken.has_value()) << taken.error();
  std::string evil = good;
  // Changes one letter, e0 to x0, so the swapped file has the same length and the size alone could
  // not tell the two apart.
  evil[evil.find("e0")] = 'x';
  std::ofstream(outbox.folders().outbox / "batch-1", std::ios::binary) << evil;
  std::string read(good.size(), '\0');
  // Reads through the descriptor that take_over returned, which stays bound to the file taken
  // whatever the outbox name now leads to. A short read would leave NULs in the buffer and fail
  // the comparison.
  auto got = vorlane_model::fs::read_some(taken->fd.get(), std::as_writable_bytes(std::span(read)));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(read, good);
}

// The length limit is inclusive: 128 characters pass and 129 do not. Three dots are an ordinary
// file name, unlike "." and "..", which are directories.
TEST(OutboxNameTest, PlainNamesOnly) {
  for (const std::string& name :
       std::vector<std::string>{"a", "batch-1.jsonl", "A_b.C-9", std::string(128, 'n'), "..."}) {
    EXPECT_TRUE(is_outbox_name(name)) << name;
  }
  // The last name is given its length of 3 explicitly; without it the string would end at the NUL
  // and become the valid name "a".
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "a/b", "../a", "/etc/passwd", "a b", "ж",
                                std::string(129, 'n'), std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_outbox_name(name)) << name;
  }
}

TEST(OutboxVerifyTest, CancelIsCheckedFirst) {
  Outbox outbox;
  const auto ref = outbox.put("batch-1", lines(1));
  CancelToken cancel;
  cancel.cancel();
  auto verified = verify_cancellable(outbox.folders().outbox, ref, cancel, std::nullopt);
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().code, "cancelled");
}

TEST(ArtifactHandlerTest, OrdinalsCountFromOneWithoutGapsOrLeadingZeros) {
  const struct {
    std::string name;
    std::vector<std::string> ordinals;
    std::size_t accepted;
    // The last ordinal already used, so 0 makes "1" the next one due. At the maximum of uint64
    // there is no next one, and the handler must refuse with its own message instead of wrapping
    // round.
    std::uint64_t start = 0;
    std::string message = "Нарушен порядок batch";
  } cases[] = {
      {"1, 2, 4", {"1", "2", "4"}, 2},
      {"leading zero", {"01"}, 0},
      {"starts at 2", {"2"}, 0},
      {"exhausted", {"1"}, 0, std::numeric_limits<std::uint64_t>::max(), "Исчерпан ordinal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outbox outbox;
    vorlane_module_sdk::testing::Pipe pipe;
    std::string acks;
    RecordingSink sink;
    {
      protocol::HostWriter writer(pipe.write_fd(), "job", std::chrono::milliseconds(1000));
      ArtifactHandler handler(outbox.folders(), sink, {}, std::nullopt, c.start);
      for (std::size_t i = 0; i < c.ordinals.size(); ++i) {
        const auto ref = outbox.put("b" + std::to_string(i), lines(1), "records", c.ordinals[i]);
        auto handled = handler(vorlane_model::json::to_value(ref), writer);
        // The first c.accepted ordinals must pass and the rest must fail. For 1, 2, 4 that is two
        // passes, then a refusal of "4" because 3 was due.
        if (i < c.accepted) {
          ASSERT_TRUE(handled.has_value()) << handled.error();
        } else {
          ASSERT_FALSE(handled.has_value());
          EXPECT_EQ(handled.error().code, "worker_sequence_invalid");
          EXPECT_EQ(handled.error().message, c.message);
        }
      }
    }
    {
      // The result is held until the block ends, after close_write has given the reader its end of
      // file. acks is read after the block.
      auto drained = pipe.drain(acks);
      pipe.close_write();
    }
    // Each batch holds one entry, so the number of pushes equals the number of accepted batches,
    // and a refused batch pushes nothing.
    EXPECT_EQ(sink.calls.size(), c.accepted);
    for (std::size_t i = 0; i < c.accepted; ++i) {
      EXPECT_NE(acks.find(R"("body":")" + c.ordinals[i] + R"(")"), std::string::npos);
    }
  }
}

// Every file call the host makes in an import run, failed in turn: the run
// reports the converted error (or shrugs off a call it may lose, such as the
// error tail's) and never leaves its outbox or private folder behind.
TEST(OutboxDurabilityTest, EachFailedFileCallLeavesNoRunFolder) {
  using vorlane_model::fs::FsCall;
  const struct {
    Value scenario;
    std::string clean_code;  // the run's outcome without faults
  } runs[] = {
      {{{"name", "import"}, {"entries", 3}, {"per_batch", 2}, {"resources", 1}}, ""},
      {{{"name", "stderr_flood"}, {"lines", 100}}, "worker_exited"},
  };
  for (const auto& run : runs) {
    // Built outside import_once, so the file calls that set up the module are neither counted nor
    // failed.
    vorlane_module_runtime_testing::TestWorkerModule module(run.scenario);
    const auto invocation = module.invocation();
    const auto import_once = [&](vorlane_testing::FaultFileSystem& file_system,
                                 const std::filesystem::path& job) {
      const vorlane_model::fs::ScopedFileSystem installed(file_system);
      RecordingSink sink;
      return invocation.execute_limited(testing::selection_in(job), {}, sink, {}, std::nullopt);
    };
    for (const auto kind : {FsCall::mkdir, FsCall::chmod, FsCall::open, FsCall::stat,
                            FsCall::rename, FsCall::unlink, FsCall::list, FsCall::resolve}) {
      // A run without faults counts the calls of this kind first. If it makes 4 of them, 4 more
      // runs follow, failing call 1, 2, 3 and 4 in turn.
      std::size_t total = 0;
      {
        TestFolder job;
        vorlane_testing::FaultFileSystem counting;
        auto clean = import_once(counting, job.path());
        ASSERT_EQ(clean ? "" : clean.error().code, run.clean_code);
        total = counting.calls(kind);
      }
      for (std::size_t nth = 1; nth <= total; ++nth) {
        SCOPED_TRACE(run.scenario.dump() + " " +
                     std::string(vorlane_model::fs::fs_call_name(kind)) + " #" +
                     std::to_string(nth));
        TestFolder job;
        vorlane_testing::FaultFileSystem faults;
        faults.fail_call(nth, EIO, kind);
        auto ran = import_once(faults, job.path());
        // A run that survives its fault is accepted. One that fails must report the converted EIO
        // or the outcome it has without faults; for the import run, whose clean code is empty,
        // that leaves io_error.
        if (!ran) {
          EXPECT_TRUE(ran.error().code == "io_error" || ran.error().code == run.clean_code)
              << ran.error();
        }
        // Checked whether the run succeeded or failed. Each fault has its own job folder, so a
        // leftover belongs to the call named in the trace.
        for (const auto& name : testing::names_in(job.path())) {
          EXPECT_FALSE(name.starts_with(".worker-")) << name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlane_module_runtime::outbox
