/*
 * Plays a whole exchange between worker and host inside one process, then tests the outbox writer
 * by itself. Control messages travel as frames over two pipes, while records and resources travel
 * as files in a shared outbox folder. The worker finishes a file before it sends the reference to
 * it, and the host takes the batch in before it acknowledges, so neither side touches a file the
 * other is still working on.
 */
#include "vorlane_module_sdk/worker/worker_channel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipe.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/worker/records_file.hpp"
#include "vorlane_module_sdk/protocol/read_frame.hpp"
#include "vorlane_module_sdk/protocol/wire_writer.hpp"
#include "vorlane_module_sdk/worker/outbox_writer.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_sdk::worker {
namespace {

using ::testing::ElementsAre;
using testing::Pipe;
using vorlane_model::error::Result;
using vorlane_model::json::Value;
using vorlane_module_contracts::import::ImportRecordV1;
using vorlane_module_contracts::wire::BufferedInput;
using vorlane_module_contracts::wire::OutboxRefV1;
using vorlane_testing::TestFolder;

// Turns each call into a line of text in order of arrival, so a single comparison checks both the
// values and the order of delivery. It accepts everything and so never stops the reader early.
class KeysSink : public vorlane_model::import::ImportSink {
 public:
  std::vector<std::string> calls;
  Result<void> push(vorlane_model::entry::ImportedEntry entry) override {
    calls.push_back("push " + entry.source_id);
    return {};
  }
  Result<void> package_entry_progress(std::uint64_t completed, std::uint64_t total) override {
    calls.push_back("entries " + std::to_string(completed) + "/" + std::to_string(total));
    return {};
  }
  Result<void> resource(vorlane_model::import::ImportedResource resource) override {
    // Only the file name is kept, which makes the expectation independent of where the outbox
    // folder lies.
    calls.push_back("resource " + resource.key + " " + resource.path.filename().string());
    return {};
  }
  Result<void> source_progress(std::uint64_t completed, std::uint64_t total) override {
    calls.push_back("source " + std::to_string(completed) + "/" + std::to_string(total));
    return {};
  }
};

// The worker's half of a small import exchange against a host end made of
// the same framing pieces: hello, start, one artifact with its resource, ack,
// complete. The batch the worker wrote is taken in by the host's reader.
TEST(WorkerChannelTest, ImportExchangeRoundTrip) {
  Pipe to_worker;
  Pipe to_host;
  TestFolder outbox;

  // Runs beside the host code below because each side blocks until the other answers. The pipes
  // and the outbox are declared earlier and so outlive the thread, which is joined when `worker`
  // is destroyed.
  std::jthread worker([&] {
    WorkerChannel channel(to_worker.read_fd(), to_host.write_fd(), "job-1");
    ASSERT_TRUE(channel.send("hello", Value::object()).has_value());
    auto start = channel.receive();
    ASSERT_TRUE(start.has_value() && start->has_value());
    ASSERT_EQ((*start)->type, "start");

    OutboxWriter files(outbox.path());
    // Written ahead of the batch, since the resource record has to carry the reference returned
    // here.
    auto resource = files.write_file("r1.png", "\x89PNG", "resource", "1");
    ASSERT_TRUE(resource.has_value());
    vorlane_model::entry::ImportedEntry entry;
    entry.source_id = "s1";
    // Three records lead to four sink calls: the entry brings its package progress of 1 out of 2
    // along, which arrives as a call of its own right after the push.
    const std::vector<ImportRecordV1> records = {
        {ImportRecordV1::Entry{
            entry,
            vorlane_model::import::PackageProgress{1, 2, vorlane_model::jobs::JobUnit::entries}}},
        {ImportRecordV1::Resource{"pic", *resource}},
        {ImportRecordV1::SourceProgress{7, 9}},
    };
    auto batch = files.write_records("batch-1.jsonl", records);
    ASSERT_TRUE(batch.has_value());
    ASSERT_TRUE(channel.send("artifact", vorlane_model::json::to_value(*batch)).has_value());
    auto ack = channel.receive();
    ASSERT_TRUE(ack.has_value() && ack->has_value());
    EXPECT_EQ((*ack)->type, "ack");
    EXPECT_EQ((*ack)->body, Value("1"));
    ASSERT_TRUE(
        channel.send("complete", Value::parse(R"({"entries":1,"resources":1,"warnings":0})"))
            .has_value());
    // The host's last read sees a clean end only because this write end is closed.
    to_host.close_write();
  });

  BufferedInput from_worker(to_host.read_fd());
  protocol::WireWriter host(to_worker.write_fd(), "job-1");
  std::uint64_t previous = 0;
  // Takes the worker's next message and checks its job id and number, which must run 1, 2, 3 for
  // hello, artifact and complete. It uses EXPECT because ASSERT does not compile in a function
  // that returns a value.
  auto next = [&]() -> vorlane_module_contracts::wire::WireEnvelopeV1 {
    auto frame = protocol::read_frame(from_worker);
    EXPECT_TRUE(frame.has_value() && frame->has_value());
    auto number = (*frame)->validate("job-1", previous);
    EXPECT_TRUE(number.has_value());
    previous = *number;
    return **frame;
  };

  EXPECT_EQ(next().type, "hello");
  ASSERT_TRUE(host.send("start", Value::object()).has_value());
  auto artifact = next();
  ASSERT_EQ(artifact.type, "artifact");
  auto ref = vorlane_model::json::from_value<OutboxRefV1>(artifact.body);
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->ordinal, "1");
  EXPECT_EQ(ref->type, "records");

  // The reference holds a path relative to the outbox, so the host joins it to its own folder
  // path.
  const int fd = ::open((outbox.path() / ref->path).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  BufferedInput batch(fd);
  KeysSink sink;
  // A resource record also names its file relative to the outbox; the sink is given the full path.
  auto deliver = [&](const ImportRecordV1::Resource& record,
                     vorlane_model::import::ImportSink& to) {
    return to.resource({record.key, outbox.path() / record.artifact.path});
  };
  auto taken =
      vorlane_module_contracts::import::take_records_file(batch, ref->bytes, sink, {}, deliver);
  ::close(fd);
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_THAT(sink.calls,
              ElementsAre("push s1", "entries 1/2", "resource pic r1.png", "source 7/9"));

  // The ack repeats the ordinal of the batch. The worker is blocked waiting for it and sends
  // "complete" only afterwards.
  ASSERT_TRUE(host.send("ack", Value(ref->ordinal)).has_value());
  EXPECT_EQ(next().type, "complete");
  auto end = protocol::read_frame(from_worker);
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
}

TEST(OutboxWriterTest, RefusesToOverwriteAnOutboxFile) {
  TestFolder outbox;
  OutboxWriter files(outbox.path());
  ASSERT_TRUE(files.write_file("a.bin", "1", "resource", "1").has_value());
  // The name alone decides: different content under a name already in use is an error.
  auto again = files.write_file("a.bin", "2", "resource", "1");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, "io_error");
}

TEST(OutboxWriterTest, ProducedFileIsHashedAsPushedAndStopsAtTheProducersError) {
  TestFolder outbox;
  OutboxWriter files(outbox.path());
  // The producer pushes "ab" and then "c", and the reference must describe the joined three bytes,
  // with the digest of "abc". The first push is checked too, so a failed write ends the producer
  // early.
  auto ref = files.write_produced("p.bin", "resource", "3",
                                  [](const OutboxWriter::PieceWriter& write) -> Result<void> {
                                    VORLANE_TRY(write("ab"));
                                    return write("c");
                                  });
  ASSERT_TRUE(ref.has_value()) << ref.error();
  EXPECT_EQ(ref->bytes, 3U);
  EXPECT_EQ(ref->sha256, vorlane_model::crypto::sha256_hex("abc"));
  EXPECT_EQ(ref->ordinal, "3");
  auto failed = files.write_produced("q.bin", "resource", "4",
                                     [](const OutboxWriter::PieceWriter&) -> Result<void> {
                                       return vorlane_model::error::fail("own_code", "own");
                                     });
  ASSERT_FALSE(failed.has_value());
  // The producer's own error comes out unchanged and is not turned into an I/O error.
  EXPECT_EQ(failed.error().code, "own_code");
}

}  // namespace
}  // namespace vorlane_module_sdk::worker
