/*
 * Exercises the newline-delimited JSON framing between host and worker: validating an envelope,
 * reading one from a descriptor and writing one to it. The validation tests build envelopes in
 * memory. The reading tests push raw bytes through a real pipe into `read_frame`, and the writing
 * tests either collect what `WireWriter` emits or close the reader first. Where a frame can be
 * larger than the pipe holds, the other end runs on a thread of its own, and closing a descriptor
 * is what lets that thread finish.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <limits>
#include <string>

#include "pipe.hpp"
#include "vorlane_module_sdk/protocol/frame_limits.hpp"
#include "vorlane_module_sdk/protocol/read_frame.hpp"
#include "vorlane_module_sdk/protocol/wire_writer.hpp"

namespace vorlane_module_sdk::protocol {
namespace {

using testing::Pipe;
using vorlane_model::json::Value;
using vorlane_module_contracts::wire::BufferedInput;
using vorlane_module_contracts::wire::WireEnvelopeV1;

// The last sequence number there is: nothing may follow it, and wrapping round to 0 has to be
// refused as well.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The defaults pass `validate("job-1", ...)`, so a test spells out only the field it wants to be
// wrong.
WireEnvelopeV1 envelope(std::string sequence, std::string job_id = "job-1",
                        std::uint32_t protocol = 1) {
  return WireEnvelopeV1{protocol, std::move(job_id), std::move(sequence), "heartbeat", nullptr};
}

struct SequenceCase {
  // The number accepted last; 0 stands for nothing accepted yet, which makes "1" the first valid
  // sequence.
  std::uint64_t previous;
  std::string sequence;
  std::string message;  // empty: accepted
};

TEST(ValidateTest, SequenceNumbers) {
  // The two messages separate two failures. Text that is no unsigned 64-bit number, such as "-1",
  // "1 " or 18446744073709551616, is malformed. Text that can be read as a number but is not the
  // exact decimal form of previous + 1 is out of order; that is why "01" and "+1" after 0 land
  // there although both amount to 1.
  const SequenceCase cases[] = {
      {0, "1", ""},
      {0, "0", "Нарушен порядок сообщений worker"},
      {0, "2", "Нарушен порядок сообщений worker"},
      {0, "01", "Нарушен порядок сообщений worker"},
      {0, "+1", "Нарушен порядок сообщений worker"},
      {0, "", "Некорректный sequence"},
      {0, "+", "Некорректный sequence"},
      {0, "-", "Некорректный sequence"},
      {0, "-1", "Некорректный sequence"},
      {0, "1 ", "Некорректный sequence"},
      {0, "++1", "Некорректный sequence"},
      {kMax - 1, "18446744073709551615", ""},
      {kMax, "18446744073709551616", "Некорректный sequence"},
      {kMax, "0", "Нарушен порядок сообщений worker"},
      {kMax, "18446744073709551615", "Нарушен порядок сообщений worker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sequence + " after " + std::to_string(c.previous));
    auto number = envelope(c.sequence).validate("job-1", c.previous);
    if (c.message.empty()) {
      ASSERT_TRUE(number.has_value()) << number.error();
      // The accepted number is handed back for use as the next `previous`. At the upper edge, kMax
      // - 1 plus one gives kMax, so this sum does not overflow in any accepted case.
      EXPECT_EQ(*number, c.previous + 1);
    } else {
      ASSERT_FALSE(number.has_value());
      EXPECT_EQ(number.error().code, "worker_sequence_invalid");
      EXPECT_EQ(number.error().message, c.message);
    }
  }
}

// With version 2 and a foreign job id both wrong, the reported code reveals which check runs
// first.
TEST(ValidateTest, ProtocolVersionIsCheckedBeforeJobId) {
  auto wrong_both = envelope("1", "other", 2).validate("job-1", 0);
  ASSERT_FALSE(wrong_both.has_value());
  EXPECT_EQ(wrong_both.error().code, "worker_protocol_incompatible");
  // Two faults again: sequence "7" cannot follow 0, yet the job mismatch is reported, so the job
  // id is checked before the sequence. The trailing blank shows that ids are compared exactly,
  // without trimming.
  auto wrong_job = envelope("7", "job-1 ").validate("job-1", 0);
  ASSERT_FALSE(wrong_job.has_value());
  EXPECT_EQ(wrong_job.error().code, "worker_job_mismatch");
}

// A valid envelope padded with blanks so that the line, newline included, has
// exactly `total` bytes.
std::string line_of(std::size_t total) {
  std::string line =
      R"({"protocol_version":1,"job_id":"j","sequence":"1","type":"heartbeat","body":null})";
  // The envelope text is 81 bytes, so a total of 100 gets 18 blanks and the newline. `total` must
  // be at least 82, because the unsigned subtraction would wrap below that.
  line.append(total - line.size() - 1, ' ');
  line += '\n';
  return line;
}

// Reads a single frame from `bytes` followed by end of input. The result has three outcomes: an
// error, an envelope, or an empty optional for a clean end.
vorlane_model::error::Result<std::optional<WireEnvelopeV1>> read_one(std::string bytes) {
  // Once the read end is closed, the feeder's write has to return an error; the default action of
  // SIGPIPE would end the whole test process.
  ignore_broken_pipe_signal();
  Pipe pipe;
  // Declared after `pipe` and therefore destroyed first: the thread is joined before the
  // descriptors it uses go away.
  auto feeder = pipe.feed(std::move(bytes));
  BufferedInput input(pipe.read_fd());
  auto frame = read_frame(input);
  // A refused line leaves the feeder blocked on a full pipe; closing our end
  // lets its write fail so that it can be joined.
  pipe.close_read();
  return frame;
}

struct FrameCase {
  std::string name;
  std::string bytes;
  std::string code;  // empty: an envelope is read
  std::string message;
};

TEST(ReadFrameTest, OneLine) {
  const std::string valid =
      R"({"protocol_version":1,"job_id":"j","sequence":"1","type":"t","body":null})";
  const std::string garbage = "Мусор в управляющем канале worker";
  // 126 nested arrays. The envelope object around them makes 127 levels, the deepest accepted; the
  // next case wraps one more pair of brackets round them and reaches 128.
  std::string deep_body;
  for (int i = 0; i < 126; ++i) deep_body += '[';
  for (int i = 0; i < 126; ++i) deep_body += ']';
  auto with_body = [](const std::string& body) {
    return R"({"protocol_version":1,"job_id":"j","sequence":"1","type":"t","body":)" + body + "}\n";
  };
  // The first cases pin the size limit, which counts the newline: kMaxFrameBytes in total passes
  // and one byte more does not. Input past the limit is refused for its size even when no newline
  // ever comes, while a short line without one is reported as unfinished. That unfinished line
  // shares its code with the malformed lines, so only the message tells them apart.
  const FrameCase cases[] = {
      {"limit", line_of(kMaxFrameBytes), "", ""},
      {"limit plus one", line_of(kMaxFrameBytes + 1), "worker_frame_too_large",
       "Превышен предел frame worker"},
      {"unended line past the limit", std::string(kMaxFrameBytes + 1, ' '),
       "worker_frame_too_large", "Превышен предел frame worker"},
      {"end inside a line", valid, "worker_invalid_json", "Незавершённый frame worker"},
      {"CR LF", valid + "\r\n", "", ""},
      {"array form",
       R"([1,"j","1","t",null])"
       "\n",
       "", ""},
      {"extra member",
       R"({"x":[1],"protocol_version":1,"job_id":"j","sequence":"1","type":"t","body":1})"
       "\n",
       "", ""},
      {"nesting 127", with_body(deep_body), "", ""},
      {"nesting 128", with_body("[" + deep_body + "]"), "worker_invalid_json", garbage},
      {"empty line", "\n", "worker_invalid_json", garbage},
      {"two envelopes on a line", valid + valid + "\n", "worker_invalid_json", garbage},
      {"trailing text", valid + " x\n", "worker_invalid_json", garbage},
      {"NUL after the envelope", valid + std::string(1, '\0') + "{]junk\n", "worker_invalid_json",
       garbage},
      {"sequence as number",
       R"({"protocol_version":1,"job_id":"j","sequence":1,"type":"t","body":null})"
       "\n",
       "worker_invalid_json", garbage},
      {"body missing",
       R"({"protocol_version":1,"job_id":"j","sequence":"1","type":"t"})"
       "\n",
       "worker_invalid_json", garbage},
      {"job id twice",
       R"({"protocol_version":1,"job_id":"j","job_id":"j","sequence":"1","type":"t","body":0})"
       "\n",
       "worker_invalid_json", garbage},
      {"protocol version beyond u32",
       R"({"protocol_version":4294967296,"job_id":"j","sequence":"1","type":"t","body":0})"
       "\n",
       "worker_invalid_json", garbage},
      {"not UTF-8",
       R"({"protocol_version":1,"job_id":"\xff","sequence":"1","type":"t","body":null})"
       "\n",
       "worker_invalid_json", garbage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = read_one(c.bytes);
    if (c.code.empty()) {
      ASSERT_TRUE(frame.has_value()) << frame.error();
      // The outer value rules out an error, the inner one rules out end of input.
      ASSERT_TRUE(frame->has_value());
      EXPECT_EQ((*frame)->job_id, "j");
    } else {
      ASSERT_FALSE(frame.has_value());
      EXPECT_EQ(frame.error().code, c.code);
      EXPECT_EQ(frame.error().message, c.message);
    }
  }
}

TEST(ReadFrameTest, TwoFramesOfOneReadComeOneByOneThenCleanEnd) {
  Pipe pipe;
  const std::string first =
      R"({"protocol_version":1,"job_id":"j","sequence":"1","type":"hello","body":{}})"
      "\n";
  const std::string second =
      R"({"protocol_version":1,"job_id":"j","sequence":"2","type":"complete","body":[]})"
      "\n";
  { auto feeder = pipe.feed(first + second); }
  // The feeder was joined at the end of its block, so both lines are already in the pipe and the
  // write end is closed. This works without a reader only because the lines are short enough to
  // fit. One input object must serve all the reads, since it may hold the second line after
  // fetching the first.
  BufferedInput input(pipe.read_fd());
  std::uint64_t previous = 0;
  for (std::string_view type : {"hello", "complete"}) {
    auto frame = read_frame(input);
    ASSERT_TRUE(frame.has_value() && frame->has_value());
    EXPECT_EQ((*frame)->type, type);
    auto number = (*frame)->validate("j", previous);
    ASSERT_TRUE(number.has_value());
    // Carries the accepted number forward: 0 admits "1", and 1 then admits "2".
    previous = *number;
  }
  // End of input between two lines is a success holding no envelope, unlike an end inside a line.
  auto end = read_frame(input);
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
}

// The JSON text of a heartbeat whose body is a string of `length` bytes:
// the envelope's fixed text plus the string and its two quotes.
constexpr std::size_t kHeartbeatOverhead =
    std::string_view(
        R"({"protocol_version":1,"job_id":"j","sequence":"1","type":"heartbeat","body":""})")
        .size();

TEST(WireWriterTest, FrameSizeLimit) {
  struct Case {
    std::size_t json_bytes;
    bool written;
  };
  // The limit includes the newline that the writer adds: kMaxFrameBytes - 1 bytes of JSON make a
  // frame of exactly kMaxFrameBytes, and one more byte of JSON is too many.
  for (const Case c : {Case{kMaxFrameBytes - 1, true}, Case{kMaxFrameBytes, false}}) {
    SCOPED_TRACE(c.json_bytes);
    Pipe pipe;
    std::string received;
    // Must run while `send` does; a frame larger than the pipe's capacity would otherwise block
    // the writer for good.
    auto drainer = pipe.drain(received);
    // A fresh writer for each case keeps the sequence at "1" and the job id at "j", the text that
    // kHeartbeatOverhead counts.
    WireWriter writer(pipe.write_fd(), "j");
    auto sent =
        writer.send("heartbeat", Value(std::string(c.json_bytes - kHeartbeatOverhead, 'a')));
    // Closing the write end gives the drainer its end of input. `received` may be looked at only
    // after the join, as the thread appends to it until then.
    pipe.close_write();
    drainer.join();
    if (c.written) {
      ASSERT_TRUE(sent.has_value()) << sent.error();
      EXPECT_EQ(received.size(), c.json_bytes + 1);
      EXPECT_EQ(received.back(), '\n');
    } else {
      ASSERT_FALSE(sent.has_value());
      EXPECT_EQ(sent.error().code, "worker_frame_too_large");
      // The size is checked before anything is written, so a refused frame leaves no partial line
      // behind.
      EXPECT_TRUE(received.empty());
    }
  }
}

// The writer assigns the sequence itself, starting at "1". Keys inside a body come out sorted at
// each depth (b, a becomes a, b and d, c becomes c, d), while the envelope's own members keep
// their fixed, unsorted order.
TEST(WireWriterTest, WritesNumberedCompactLinesWithSortedBodies) {
  Pipe pipe;
  std::string received;
  auto drainer = pipe.drain(received);
  WireWriter writer(pipe.write_fd(), "job-9");
  ASSERT_TRUE(writer.send("start", Value::parse(R"({"b":1,"a":{"d":2,"c":3}})")).has_value());
  ASSERT_TRUE(writer.send("cancel", nullptr).has_value());
  pipe.close_write();
  drainer.join();
  EXPECT_EQ(
      received,
      R"({"protocol_version":1,"job_id":"job-9","sequence":"1","type":"start","body":{"a":{"c":3,"d":2},"b":1}})"
      "\n"
      R"({"protocol_version":1,"job_id":"job-9","sequence":"2","type":"cancel","body":null})"
      "\n");
}

// With no reader left, write(2) fails with EPIPE. Reaching the assertions at all shows that
// SIGPIPE did not end the process.
TEST(WireWriterTest, ClosedPipeIsAnIoErrorNotASignal) {
  Pipe pipe;
  pipe.close_read();
  WireWriter writer(pipe.write_fd(), "j");
  auto sent = writer.send("ack", Value("1"));
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().code, "io_error");
}

TEST(WireWriterTest, ClosedPipeInAForkedChildIsAnIoError) {
  Pipe pipe;
  // Closed before the fork, so that no process holds a reader any more.
  pipe.close_read();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WireWriter writer(pipe.write_fd(), "j");
    auto sent = writer.send("heartbeat", nullptr);
    // The child reports through its exit status, as its assertions would not reach the parent.
    // `_exit` keeps it from returning into the test runner and from flushing output buffers copied
    // from the parent.
    _exit(!sent.has_value() && sent.error().code == "io_error" ? 0 : 1);
  }
  pipe.close_write();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Death by SIGPIPE would show up here, as a child that was signalled and did not exit.
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vorlane_module_sdk::protocol
