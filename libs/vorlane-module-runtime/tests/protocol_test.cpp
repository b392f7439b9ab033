/*
 * Checks the host's side of the worker protocol piece by piece, without starting a worker. Writes
 * go to a pipe that is full or has lost its reader, envelopes pass through the bounded channel,
 * and hand-made hello messages are held against a pinned module. The last test feeds a long stream
 * to the buffer that keeps only its end. The tests share no state, but the order of calls within
 * the channel test matters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "pipe.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_runtime/process/error_tail.hpp"
#include "vorlane_module_runtime/protocol/envelope_channel.hpp"
#include "vorlane_module_runtime/protocol/host_writer.hpp"
#include "vorlane_module_runtime/protocol/identity.hpp"

namespace vorlane_module_runtime::protocol {
namespace {

using namespace std::chrono_literals;
using vorlane_model::json::Value;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::wire::WireEnvelopeV1;

// The pipe is made non-blocking so that filling it ends: with nobody reading, a blocking write
// would hang the test once the pipe was full.
TEST(HostWriterTest, WriteThatCannotFinishInTimeIsAHeartbeatTimeout) {
  vorlane_module_sdk::testing::Pipe pipe;
  ::fcntl(pipe.write_fd(), F_SETFL, O_NONBLOCK);
  const std::string block(65536, 'x');
  // A partial write still counts as progress, so the loop stops only when the pipe takes nothing
  // more.
  while (::write(pipe.write_fd(), block.data(), block.size()) > 0) {
  }
  // No reader ever makes room, so even these five bytes have to wait out the 50 ms.
  auto written = write_within(pipe.write_fd(), "line\n", 50ms);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, "worker_heartbeat_timeout");
  EXPECT_EQ(written.error().message, "Worker перестал отвечать");
}

// A write without a reader also raises SIGPIPE, which by default ends the process, so this passes
// only if the signal is kept from doing that. The code must differ from the timeout's, since the
// peer is gone and not slow.
TEST(HostWriterTest, PeerGoneIsAnIoError) {
  vorlane_module_sdk::testing::Pipe pipe;
  pipe.close_read();
  HostWriter writer(pipe.write_fd(), "job", 1000ms);
  auto sent = writer.send("ack", "1");
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().code, "io_error");
}

TEST(EnvelopeChannelTest, BoundedInOrderAndClosable) {
  EnvelopeChannel channel;
  for (int i = 1; i <= 4; ++i) {
    WireEnvelopeV1 envelope;
    envelope.sequence = std::to_string(i);
    EXPECT_EQ(channel.try_send(envelope), EnvelopeChannel::SendOutcome::accepted);
  }
  // The channel holds four. The refused fifth is not queued either: after four receives it is
  // empty.
  EXPECT_EQ(channel.try_send(WireEnvelopeV1{}), EnvelopeChannel::SendOutcome::full);
  for (int i = 1; i <= 4; ++i) {
    auto received = channel.receive_for(1ms);
    ASSERT_TRUE(std::holds_alternative<ChannelItem>(received));
    EXPECT_EQ(std::get<ChannelItem>(received)->sequence, std::to_string(i));
  }
  // An open channel with nothing in it is Empty; the same call after close_sender() gives Closed.
  // A reader can thus tell waiting from the end.
  EXPECT_TRUE(std::holds_alternative<EnvelopeChannel::Empty>(channel.receive_for(1ms)));
  channel.close_sender();
  EXPECT_TRUE(std::holds_alternative<EnvelopeChannel::Closed>(channel.receive_for(1ms)));
  channel.close_receiver();
  EXPECT_EQ(channel.try_send(WireEnvelopeV1{}), EnvelopeChannel::SendOutcome::receiver_gone);
}

// A field of the wrong JSON type is invalid_data, while a readable body with the wrong values is a
// failed handshake. A missing contract counts as the second kind.
TEST(HelloTest, IdentityContractAndShape) {
  const auto ref = *vorlane_model::json::from_text<ModuleRef>(
      R"({"id":"org.example.worker","version":"1.2.0-beta.1+b7","target":"linux-x86_64",)"
      R"("archive_sha256":"00"})");
  const std::string nonce = "n-1";
  const std::string digest(64, 'a');
  const HelloExpectation expected{ref, nonce, digest, "import_contract", 1};
  const Value good = {{"module_id", "org.example.worker"}, {"version", "1.2.0-beta.1+b7"},
                      {"target", "linux-x86_64"},          {"nonce", nonce},
                      {"manifest_sha256", digest},         {"import_contract", 1},
                      {"worker_build", "anything"}};
  // Copies the good body and replaces one key, so each case has a single difference.
  const auto with = [&](const char* key, Value value) {
    Value body = good;
    body[key] = std::move(value);
    return body;
  };
  auto without_contract = good;
  without_contract.erase("import_contract");
  const std::string not_pinned = "Worker не соответствует закреплённому модулю";
  // An empty code means the hello is accepted. The version must match as text: "1.2.0-beta.1" is
  // refused against "1.2.0-beta.1+b7", though semantic versioning ranks the two equal.
  const struct {
    std::string name;
    std::string type;
    Value body;
    std::string code;
    std::string message;
  } cases[] = {
      {"good, other keys allowed", "hello", good, "", ""},
      {"heartbeat", "heartbeat", good, "worker_handshake_invalid", "Ожидался hello"},
      {"body a string", "hello", "x", "invalid_data", "Некорректные данные пакета или API"},
      {"nonce a number", "hello", with("nonce", 5), "invalid_data",
       "Некорректные данные пакета или API"},
      {"build metadata dropped", "hello", with("version", "1.2.0-beta.1"),
       "worker_handshake_invalid", not_pinned},
      {"another target", "hello", with("target", "linux-arm64"), "worker_handshake_invalid",
       not_pinned},
      {"contract -1", "hello", with("import_contract", -1), "worker_handshake_invalid", not_pinned},
      {"contract 2", "hello", with("import_contract", 2), "worker_handshake_invalid", not_pinned},
      {"no contract", "hello", without_contract, "worker_handshake_invalid", not_pinned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the type and the body vary; the other envelope fields are the same for all cases.
    WireEnvelopeV1 envelope{1, "job", "1", c.type, c.body};
    auto checked = hello(envelope, expected);
    if (c.code.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().code, c.code);
    EXPECT_EQ(checked.error().message, c.message);
  }
}

TEST(ErrorTailTest, KeepsTheNewestSixteenKib) {
  process::ErrorTail tail;
  std::string all;
  // The chunks grow by one byte, from 1 to 316, and stop at 50086 bytes in all. The changing sizes
  // move the chunk edges against the buffer's end, and the changing letter makes misplaced bytes
  // visible.
  for (int i = 0; all.size() < 50000; ++i) {
    const std::string chunk(static_cast<std::size_t>(i % 5000) + 1,
                            static_cast<char>('a' + i % 26));
    all += chunk;
    tail.append(chunk);
  }
  // The full stream is kept beside the tail as the reference, so the kept bytes must be the newest
  // ones and in their original order.
  EXPECT_EQ(tail.bytes(), all.substr(all.size() - process::ErrorTail::kCapacity));
}

}  // namespace
}  // namespace vorlane_module_runtime::protocol
