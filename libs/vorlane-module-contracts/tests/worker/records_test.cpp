/*
 * Follows import records from a line of JSON to the calls made on a sink. The first tests read
 * single lines and compare either the error text or the record written back; later ones hand
 * records to a RecordingSink, which turns each call into a string that can be compared. The file
 * tests write records to a temporary file and run the whole reader over it, checking limits on
 * count, size, line length and memory, and cancellation between lines. The last test checks the
 * JSON body of a source grant.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "vorlane_module_contracts/worker/records_file.hpp"
#include "vorlane_module_contracts/worker/source_grant.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_module_contracts::import {
namespace {

using vorlane_testing::expect_verdict;
using vorlane_testing::kNotJson;
using vorlane_testing::kReads;

using ::testing::ElementsAre;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

// Only the members of an entry body, with no braces and no trailing comma, so tests can place
// other members before or after them.
const std::string kEntry =
    R"("source_id":"s1","parent_source_id":null,"source_name":"a.dsl","source_line":3,)"
    R"("raw_headwords":["кот"],"headwords":[],"display_headword":"кот","html":"<b>кот</b>",)"
    R"("zones":[],"links":[],"resource_keys":[],"source_fingerprint":"f")";

// `extra` must begin with a comma, because it is put straight after the last member of kEntry. It
// goes inside the body, not beside "type".
std::string entry_line(const std::string& extra = "") {
  return R"({"type":"entry","body":{)" + kEntry + extra + "}}";
}

// Writes down every call it gets; cancels or fails at a chosen push.
class RecordingSink : public vorlane_model::import::ImportSink {
 public:
  std::vector<std::string> calls;
  // Not owned. While it is null the pushes are not counted either, because the test in push stops
  // at the pointer.
  CancelToken* cancel_at_push = nullptr;
  // Counted from one: 2 cancels during the second push. The default of 0 matches no push.
  std::size_t cancel_after = 0;

  // The entry is noted before the token is cancelled, and the cancelling push still reports
  // success. The caller therefore has to look at the token itself to stop.
  Result<void> push(vorlane_model::entry::ImportedEntry entry) override {
    calls.push_back("push " + entry.source_id);
    if (cancel_at_push && ++pushes_ == cancel_after) cancel_at_push->cancel();
    return {};
  }
  Result<void> package_progress(std::uint64_t completed, std::uint64_t total) override {
    return note("package_progress", completed, total);
  }
  Result<void> package_entry_progress(std::uint64_t completed, std::uint64_t total) override {
    return note("package_entry_progress", completed, total);
  }
  Result<void> metadata(vorlane_model::entry::DictionaryMetadata metadata) override {
    calls.push_back("metadata " + metadata.title);
    return {};
  }
  Result<void> resource(vorlane_model::import::ImportedResource resource) override {
    calls.push_back("resource " + resource.key + " " + resource.path.string());
    return {};
  }
  Result<void> diagnostic(vorlane_model::import::ImportDiagnostic diagnostic) override {
    calls.push_back("diagnostic " + diagnostic.code);
    return {};
  }
  // The whole list becomes one call string, so an empty list still leaves a bare
  // "prepared_sources" behind.
  Result<void> prepared_sources(
      std::vector<vorlane_model::import::SourceFingerprint> sources) override {
    std::string call = "prepared_sources";
    for (const auto& source : sources) call += " " + source.path.string();
    calls.push_back(call);
    return {};
  }
  Result<void> source_progress(std::uint64_t completed, std::uint64_t total) override {
    return note("source_progress", completed, total);
  }

 private:
  // Shared by the progress calls; 5 of 10 is noted as "source_progress 5/10". The numbers are kept
  // as given, so a total below the completed count stays visible.
  Result<void> note(const char* name, std::uint64_t completed, std::uint64_t total) {
    calls.push_back(std::string(name) + " " + std::to_string(completed) + "/" +
                    std::to_string(total));
    return {};
  }
  std::size_t pushes_ = 0;
};

// Passed to the reader as the step that delivers a resource. It places the artifact path under a
// fixed directory without opening anything, so "r.bin" reaches the sink as "/outbox/r.bin".
Result<void> deliver(const ImportRecordV1::Resource& record,
                     vorlane_model::import::ImportSink& sink) {
  return sink.resource({record.key, std::filesystem::path("/outbox") / record.artifact.path});
}

TEST(ImportRecordTest, LineReader) {
  // Order matters in these cases: with "type" first the body is read directly, with "body" first
  // it is buffered until the type is known. The number cases sit on the edge of u64:
  // 18446744073709551615 reads, while one more is parsed as floating point and refused. 5.0, 5e0
  // and -0 are refused although their values would fit.
  const struct {
    std::string line;
    // Either the exact message of the expected error or one of the markers kReads and kNotJson.
    std::string_view error;
  } cases[] = {
      {entry_line(), kReads},
      {R"({"body":{)" + kEntry + R"(},"type":"entry"})", kReads},
      {R"({"x":[{"type":1}],"type":"entry","body":{)" + kEntry + "}}", kReads},
      {"[\"entry\",{" + kEntry + "}]", kReads},
      {R"({"type":{"entry":null},"body":{)" + kEntry + "}}", kReads},
      {entry_line() + " \r\n", kReads},
      {R"({"type":"entry"})", "missing field `body`"},
      {R"({"type":"source_progress"})", "missing field `body`"},
      {R"({"body":{}})", "missing field `type`"},
      {R"({"type":"entry","type":"entry","body":{)" + kEntry + "}}", "duplicate field `type`"},
      {R"({"type":"Entry","body":{)" + kEntry + "}}",
       "unknown variant `Entry`, expected one of `entry`, `metadata`, `resource`, `diagnostic`, "
       "`prepared_sources`, `source_progress`"},
      {R"({"type":"entry","body":[]})", "invalid type: sequence, expected a map"},
      {R"(["entry"])", "invalid length 1, expected adjacently tagged enum ImportRecordV1"},
      {entry_line() + entry_line(), kNotJson},
      {"", kNotJson},
      {R"({"type":"entry","body":{)" + kEntry + R"(,"html":"x"}})", "duplicate field `html`"},
      {entry_line(R"(,"package_progress":null)"), kReads},
      {entry_line(R"(,"package_progress":{"completed":1,"total":2},"package_progress":null)"),
       "duplicate field `package_progress`"},
      {entry_line(R"(,"package_progress":[1,2])"), kReads},
      {entry_line(R"(,"package_progress":[1,2,"entries"])"), kReads},
      {entry_line(R"(,"package_progress":{"completed":1,"total":2,"unit":"lines"})"),
       "unknown variant `lines`, expected `bytes` or `entries`"},
      {R"({"body":{)" + kEntry +
           R"(,"package_progress":{"completed":1,"total":2,"unit":{"entries":null}}},"type":"entry"})",
       kReads},
      {R"({"body":{)" + kEntry +
           R"(,"package_progress":{"completed":1,"total":2,"unit":{"entries":{}}}},"type":"entry"})",
       "invalid type: map, expected unit variant"},
      {R"({"type":"metadata","body":{"title":"t","description":"","index_language":"ru","contents_language":"ru","source_encoding":"utf-8"}})",
       kReads},
      {R"({"type":"metadata","body":{"title":"t"}})", "missing field `description`"},
      {R"({"type":"resource","body":{"key":"a.png","artifact":["a.png",1,"00","1","resource"]}})",
       kReads},
      {R"({"type":"resource","body":{"key":"a.png"}})", "missing field `artifact`"},
      {R"({"type":"resource","body":["a.png",["a.png",1,"00","1","resource"]]})",
       "invalid type: sequence, expected a map"},
      {R"({"type":"diagnostic","body":{"code":"c","message":"m","source_name":null,"source_line":null}})",
       kReads},
      {R"({"type":"prepared_sources","body":[]})", kReads},
      {R"({"type":"prepared_sources","body":[{"path":{"encoding":"unix_bytes","value":"L2E="},"sha256":"x","bytes":1}]})",
       kReads},
      {R"({"type":"prepared_sources","body":[["unix_bytes","L2E="],"x",1]})",
       "invalid length 2, expected struct Fingerprint with 3 elements"},
      // Only a body read before its type is buffered, and only that takes the
      // variant index as a path's encoding.
      {R"({"type":"prepared_sources","body":[[[0,"L2E="],"x",1]]})",
       "invalid type: integer `0`, expected enum variant identifier"},
      {R"({"body":[[[0,"L2E="],"x",1]],"type":"prepared_sources"})", kReads},
      {R"({"type":"source_progress","body":{"completed":18446744073709551615,"total":0}})", kReads},
      {R"({"type":"source_progress","body":{"completed":18446744073709551616,"total":0}})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"type":"source_progress","body":{"completed":"5","total":10}})",
       R"(invalid type: string "5", expected u64)"},
      {R"({"type":"source_progress","body":{"completed":5.0,"total":10}})",
       "invalid type: floating point `5.0`, expected u64"},
      {R"({"type":"source_progress","body":{"completed":5e0,"total":10}})",
       "invalid type: floating point `5.0`, expected u64"},
      {R"({"type":"source_progress","body":{"completed":-0,"total":10}})",
       "invalid value: integer `0`, expected u64"},
      {R"({"type":"source_progress","body":{"completed":-1,"total":10}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"source_progress","body":[5,10]})", "invalid type: sequence, expected a map"},
      // What the reading leaves out still counts where a reader counts it.
      {"[\"entry\",{" + kEntry + "},[0,0],{\"x\":1}]",
       "invalid length 4, expected adjacently tagged enum ImportRecordV1"},
      {R"({"type":"bogus","body":{"x":[0,0]}})",
       "unknown variant `bogus`, expected one of `entry`, `metadata`, `resource`, `diagnostic`, "
       "`prepared_sources`, `source_progress`"},
      {R"({"type":"entry","body":{)" + kEntry + R"(,"headwords":[0]}})",
       "duplicate field `headwords`"},
      {R"({"type":"entry","body":{)" + kEntry + R"(,"junk":[0],"junk":{}}})", kReads},
      {R"({"type":"metadata","body":{"title":{"a":[1]},"description":""}})",
       "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto record = ImportRecordV1::from_line(c.line);
    expect_verdict(record, c.error, c.line);
  }
}

// The record as its own fields' writers give it back, for comparing two
// readings.
std::string text_of(const ImportRecordV1& record) {
  // The visitor picks a writer by the type held in the variant. Types not named here reach the
  // last branch, so a new record type must either have its own to_value or get a branch.
  return std::visit(
      [](const auto& inner) -> std::string {
        using T = std::decay_t<decltype(inner)>;
        using vorlane_model::json::to_value;
        if constexpr (std::is_same_v<T, ImportRecordV1::Entry>) {
          // An entry record holds two parts, and both are written so that a difference in the
          // progress is noticed as well.
          return to_value(inner.entry).dump() + to_value(inner.package_progress).dump();
        } else if constexpr (std::is_same_v<T, ImportRecordV1::Metadata>) {
          return to_value(inner.metadata).dump();
        } else if constexpr (std::is_same_v<T, ImportRecordV1::Diagnostic>) {
          return to_value(inner.diagnostic).dump();
        } else if constexpr (std::is_same_v<T, ImportRecordV1::PreparedSources>) {
          return to_value(inner.sources).dump();
        } else {
          // Resource and source progress records are written whole.
          return to_value(inner).dump();
        }
      },
      record.record);
}

// Keys that no reader knows, wherever they stand and however large their
// values, are left out of the reading without changing what is read; every
// key a reader knows is kept, in the object form and the array form.
TEST(ImportRecordTest, KeysNoReaderKnowsChangeNothingThatIsRead) {
  // Nested arrays and objects make a reader that skips only one level lose its place.
  const std::string junk = R"("junk":[0,[1,{"a":[2]}],{"b":{"c":[]}}])";
  // "{@" marks each object that may take an unknown key. The junk and its comma go right after the
  // brace, so a member must follow the marker. The search restarts from the beginning each time,
  // and it ends because the junk contains no marker.
  const auto noisy = [&](std::string text) {
    for (std::size_t at = text.find("{@"); at != std::string::npos; at = text.find("{@")) {
      text.replace(at, 2, "{" + junk + ",");
    }
    return text;
  };
  // Drops the markers and adds nothing, so both readings start from one source text.
  const auto clean = [](std::string text) {
    for (std::size_t at = text.find("{@"); at != std::string::npos; at = text.find("{@")) {
      text.replace(at, 2, "{");
    }
    return text;
  };
  // Headwords, zones and links each appear once as an object and once as an array. Objects such as
  // {"expanded":null} carry no marker, since there the key names a variant and is not a field.
  const std::string entry_body =
      R"({@"source_id":"s1","parent_source_id":"p","source_name":"a.dsl","source_line":3,)"
      R"("raw_headwords":["кот","кошка"],)"
      R"("headwords":[{@"text":"Кот","search_form":"кот","kind":"alternate"},)"
      R"(["Кошка","кошка",{"expanded":null}]],)"
      R"("display_headword":"кот","html":"<b>кот</b>",)"
      R"("zones":[{@"kind":"example","text":"z","source_tag":"ex"},["comment","y",null]],)"
      R"("links":[{@"link_id":"l1","kind":"external","target":"t","dictionary":"d","label":"L"},)"
      R"(["l2","entry","u",null,"M"]],)"
      R"("resource_keys":["a.png"],"source_fingerprint":"f",)"
      R"("package_progress":{@"completed":1,"total":2,"unit":"entries"}})";
  // The path encoding given as the index 0 appears only on the line whose body comes before its
  // type, the one order in which it is accepted.
  const std::string lines[] = {
      R"({@"type":"entry","body":)" + entry_body + "}",
      R"({@"body":)" + entry_body + R"(,"type":"entry"})",
      R"(["entry",)" + entry_body + "]",
      R"({@"type":{"entry":null},"body":)" + entry_body + "}",
      R"({@"type":"metadata","body":{@"title":"t","description":"d","index_language":"ru",)"
      R"("contents_language":"en","source_encoding":"utf-8"}})",
      R"({"type":"metadata","body":["t","d","ru","en","utf-8"]})",
      R"({@"type":"resource","body":{@"key":"a.png","artifact":{@"path":"a.png","bytes":1,)"
      R"("sha256":"00","ordinal":"1","type":"resource"}}})",
      R"({@"type":"diagnostic","body":{@"code":"c","message":"m","source_name":"a","source_line":4}})",
      R"({@"type":"prepared_sources","body":[{@"path":{@"encoding":"unix_bytes","value":"L2E="},)"
      R"("sha256":"x","bytes":1},[["windows_utf16","L2E="],"y",2]]})",
      R"({@"body":[[[0,"L2E="],"x",1]],"type":"prepared_sources"})",
      R"({@"type":"source_progress","body":{@"completed":5,"total":10}})",
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    auto plain = ImportRecordV1::from_line(clean(line));
    auto read = ImportRecordV1::from_line(noisy(line));
    // Both readings must succeed before they are compared; otherwise there would be no records to
    // write back.
    ASSERT_TRUE(plain) << plain.error().message;
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(text_of(*read), text_of(*plain));
  }
}

TEST(ImportRecordTest, SinkCallsOfEachRecord) {
  // The progress unit selects the call: "entries" leads to package_entry_progress, while "bytes",
  // null or no unit leads to package_progress. Package progress with a total of 0, or with 11 of
  // 10, is dropped and the push remains. Source progress of 11 of 10 is passed on unchanged.
  const struct {
    std::string line;
    // Also covers failures. When the second of two prepared sources has a path that cannot be
    // decoded, the list stays empty, so the good first path must not be delivered alone.
    std::vector<std::string> calls;
    // An error code or an error message, whichever the case names; empty when the hand-over must
    // succeed.
    std::string error;
  } cases[] = {
      {entry_line(R"(,"package_progress":{"completed":5,"total":10,"unit":"entries"})"),
       {"push s1", "package_entry_progress 5/10"},
       ""},
      {entry_line(R"(,"package_progress":{"completed":5,"total":10})"),
       {"push s1", "package_progress 5/10"},
       ""},
      {entry_line(R"(,"package_progress":{"completed":5,"total":10,"unit":"bytes"})"),
       {"push s1", "package_progress 5/10"},
       ""},
      {entry_line(R"(,"package_progress":{"completed":10,"total":10,"unit":null})"),
       {"push s1", "package_progress 10/10"},
       ""},
      {entry_line(R"(,"package_progress":{"completed":5,"total":0})"), {"push s1"}, ""},
      {entry_line(R"(,"package_progress":{"completed":11,"total":10})"), {"push s1"}, ""},
      {R"({"type":"source_progress","body":{"completed":11,"total":10}})",
       {"source_progress 11/10"},
       ""},
      {R"({"type":"prepared_sources","body":[]})", {"prepared_sources"}, ""},
      {R"({"type":"prepared_sources","body":[{"path":{"encoding":"unix_bytes","value":"L2E="},"sha256":"x","bytes":1}]})",
       {"prepared_sources /a"},
       ""},
      {R"({"type":"prepared_sources","body":[{"path":{"encoding":"unix_bytes","value":"L2E="},"sha256":"x","bytes":1},)"
       R"({"path":{"encoding":"windows_utf16","value":"L2E="},"sha256":"x","bytes":1}]})",
       {},
       "invalid_native_path"},
      {R"({"type":"resource","body":{"key":"k","artifact":{"path":"r.bin","bytes":1,"sha256":"00","ordinal":"9","type":"resource"}}})",
       {"resource k /outbox/r.bin"},
       ""},
      {R"({"type":"resource","body":{"key":"k","artifact":{"path":"r.bin","bytes":1,"sha256":"00","ordinal":"9","type":"records"}}})",
       {},
       "Ожидался ресурс"},
      {R"({"type":"diagnostic","body":{"code":"c","message":"m","source_name":null,"source_line":null}})",
       {"diagnostic c"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto record = ImportRecordV1::from_line(c.line);
    ASSERT_TRUE(record.has_value()) << record.error().message;
    RecordingSink sink;
    // The record is consumed here. `deliver` does not look at the artifact type, so the refusal of
    // a "records" artifact has to come from hand_to_sink before delivery.
    auto handed = hand_to_sink(std::move(*record), sink, deliver);
    EXPECT_EQ(sink.calls, c.calls);
    if (c.error.empty()) {
      EXPECT_TRUE(handed.has_value()) << handed.error();
    } else {
      ASSERT_FALSE(handed.has_value());
      EXPECT_TRUE(handed.error().code == c.error || handed.error().message == c.error)
          << handed.error();
    }
  }
}

// A records file on disk, open for reading, removed when dropped.
class RecordsFile {
 public:
  explicit RecordsFile(const std::string& content) {
    // Must be a writable array, because mkstemp replaces the X characters in place. The name is
    // therefore copied to path_ only after that call.
    char name[] = "/tmp/vorlane-records-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    // The temporary stream is flushed and closed at the end of this statement, so the content is
    // complete before anything is read. It opens the file separately, which leaves the offset of
    // fd_ at the start.
    std::ofstream(path_, std::ios::binary) << content;
    size_ = content.size();
  }
  ~RecordsFile() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  // The reader is told the size that was written and reads through the descriptor opened in the
  // constructor. Without a token argument the run uses a fresh one that nobody cancels.
  Result<void> take(vorlane_model::import::ImportSink& sink, const CancelToken& cancel = {}) {
    wire::BufferedInput input(fd_);
    return take_records_file(input, size_, sink, cancel, deliver);
  }

 private:
  int fd_;
  std::filesystem::path path_;
  std::size_t size_;
};

std::string lines(std::size_t count, const std::string& end = "\n") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += entry_line() + end;
  return text;
}

// An entry record padded with blanks to exactly `bytes` bytes.
std::string padded_entry(std::size_t bytes) {
  std::string line = entry_line();
  // `bytes` must be at least the length of the bare record; the unsigned subtraction would wrap
  // otherwise. Blanks after the closing brace keep the line valid JSON.
  line.append(bytes - line.size(), ' ');
  return line;
}

// Two records in exactly `bytes` bytes, the first padded.
std::string two_lines(std::size_t bytes) {
  const std::string second = entry_line() + "\n";
  // `second` already counts its own LF, and the extra 1 is the LF of the first line, so the total
  // is (bytes - second - 1) + 1 + second = bytes.
  return padded_entry(bytes - second.size() - 1) + "\n" + second;
}

// The 32 MiB limit, 33,554,432 bytes, binds only when a file holds more than one record: one line
// of 64 MiB passes, while two lines fail at a single byte over. The count limit comes before
// parsing, so a blank 129th line is reported as too many records and not as bad data.
TEST(RecordsFileTest, Limits) {
  const std::string outbox_invalid = "worker_outbox_invalid";
  const std::string large = "Большая запись должна передаваться отдельно";
  const struct {
    std::string name;
    std::function<std::string()> content;  // made per case: some are large
    // Lines before the offending one are already delivered, so a failing case can have pushes.
    // With two lines one byte over the limit, even the second is pushed before the refusal.
    std::size_t pushes;
    std::string code;
    // Empty on a failing case means that only the code is compared.
    std::string message;
  } cases[] = {
      {"128 records", [] { return lines(128); }, 128, "", ""},
      {"129 records", [] { return lines(129); }, 128, outbox_invalid,
       "Слишком много записей batch"},
      {"128 records and a blank line", [] { return lines(128) + "\n"; }, 128, outbox_invalid,
       "Слишком много записей batch"},
      {"no final LF", [] { return lines(2) + entry_line(); }, 3, "", ""},
      {"CR LF", [] { return lines(3, "\r\n"); }, 3, "", ""},
      {"blank last line", [] { return lines(2) + "\n"; }, 2, "invalid_data",
       "Некорректные данные пакета или API"},
      {"empty line inside", [] { return lines(1) + "\n" + lines(1); }, 1, "invalid_data",
       "Некорректные данные пакета или API"},
      {"not UTF-8", [] { return lines(1) + "{\"type\":\"entry\",\"body\":{\"x\":\"\xc3\"}}\n"; }, 1,
       "io_error", ""},
      {"empty file", [] { return std::string(); }, 0, "", ""},
      {"32 MiB in two lines", [] { return two_lines(33'554'432); }, 2, "", ""},
      {"32 MiB plus one in one line", [] { return padded_entry(33'554'433 - 1) + "\n"; }, 1, "",
       ""},
      {"32 MiB plus one in two lines", [] { return two_lines(33'554'433); }, 2, outbox_invalid,
       large},
      {"line of 64 MiB", [] { return padded_entry(67'108'864) + "\n"; }, 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The content is built here, so just one of the large texts exists at a time.
    RecordsFile file(c.content());
    RecordingSink sink;
    auto taken = file.take(sink);
    // These entries carry no package progress, so each record makes exactly one call and the
    // number of calls equals the number of pushes.
    EXPECT_EQ(sink.calls.size(), c.pushes);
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

// How a record line is made as long as wanted: blanks after the record, or
// an unknown key of the body holding [0,0,…].
enum class Padding { blanks, unknown_key };

// One entry record padded to `bytes`, written in pieces so that the test
// itself never holds a line of that size.
class PaddedRecordFile {
 public:
  // `bytes` is the length of the line without its LF and must be at least the length of head and
  // tail together.
  explicit PaddedRecordFile(std::size_t bytes, Padding padding = Padding::blanks) {
    char name[] = "/tmp/vorlane-records-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    std::ofstream out(path_, std::ios::binary);
    // For the unknown key the head stops inside an open array, after its first 0, so that each
    // ",0" of the filler adds one element.
    const std::string head =
        padding == Padding::blanks ? entry_line() : R"({"type":"entry","body":{"junk":[0)";
    // Closes the array, then supplies the real members. The reader has to get past the whole junk
    // value before it finds them.
    const std::string tail = padding == Padding::blanks ? "" : "]," + kEntry + "}}";
    out << head;
    std::size_t left = bytes - head.size() - tail.size();
    // 2^19 pairs of two bytes make a filler of 1 MiB, the same size as the block of blanks.
    const std::string pairs = [] {
      std::string text;
      for (int i = 0; i < (1 << 19); ++i) text += ",0";
      return text;
    }();
    // The conditional yields a temporary string, and binding it to a const reference keeps it
    // alive until the constructor ends.
    const std::string& filler = padding == Padding::blanks ? std::string(1 << 20, ' ') : pairs;
    while (left > 0) {
      // The zeros come in pairs; a last odd byte is a blank.
      std::size_t part = std::min(left, filler.size());
      // Cutting a pair in half would leave a comma without a value. With 3 bytes left, one pair is
      // written first; the next round has 1 byte left, part becomes 0 and a blank is written,
      // which JSON allows before the closing bracket.
      if (padding == Padding::unknown_key && part % 2 == 1) part = part > 1 ? part - 1 : 0;
      if (part == 0) {
        out << ' ';
        left -= 1;
        continue;
      }
      out.write(filler.data(), static_cast<std::streamsize>(part));
      left -= part;
    }
    out << tail << '\n';
    // The file is one byte longer than the line because of the LF.
    size_ = bytes + 1;
  }
  ~PaddedRecordFile() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  Result<void> take(vorlane_model::import::ImportSink& sink) {
    wire::BufferedInput input(fd_);
    return take_records_file(input, size_, sink, {}, deliver);
  }

 private:
  int fd_;
  std::filesystem::path path_;
  std::size_t size_;
};

// The longest line the reader takes is 256 MiB, its LF not counted; one byte
// more is refused before the line is held whole.
TEST(RecordsFileTest, LineLimit) {
  {
    // The inner scope removes this file before the second one of the same size is written.
    PaddedRecordFile file(kMaxRecordLineBytes);
    RecordingSink sink;
    auto taken = file.take(sink);
    EXPECT_TRUE(taken.has_value()) << taken.error();
    EXPECT_EQ(sink.calls.size(), 1U);
  }
  // A single byte over the limit must fail before any record reaches the sink, hence the empty
  // call list below.
  PaddedRecordFile file(kMaxRecordLineBytes + 1);
  RecordingSink sink;
  auto taken = file.take(sink);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().code, "worker_outbox_invalid");
  EXPECT_EQ(taken.error().message, "Запись batch превышает предел");
  EXPECT_TRUE(sink.calls.empty());
}

std::uint64_t peak_resident_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB. It is a high-water mark that does not fall when memory is
  // freed, so a difference of two readings shows how far the peak rose.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

std::uint64_t address_space_bytes() {
  // The first number in statm is the total size of the address space, counted in pages.
  std::uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A line at the cap whose body holds an unknown key with a quarter of a
// milliard elements: the reading leaves that value out of the tree, so the
// reader's peak stays under three times the line. Measured in a child of
// its own, whose address space is bounded so that a reader building the
// value fails there instead of taking the machine's memory.
TEST(RecordsFileTest, UnknownKeyOfALineAtTheCapCostsUnderThreeTimesTheLine) {
  // Written before the fork, so the work of building the file is not part of what the child
  // measures.
  PaddedRecordFile file(kMaxRecordLineBytes, Padding::unknown_key);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which runs no destructors. The file therefore stays in place
  // for the parent to remove, and the child does not go on to run the remaining tests.
  if (child == 0) {
    // The bound is 4 times 256 MiB, or 1 GiB, above the present size. It lies above the tested
    // factor of three, so a moderate excess can still be measured and reported before allocation
    // fails.
    const rlimit bound{address_space_bytes() + 4 * kMaxRecordLineBytes, RLIM_INFINITY};
    (void)::setrlimit(RLIMIT_AS, &bound);
    const std::uint64_t before = peak_resident_bytes();
    RecordingSink sink;
    auto taken = file.take(sink);
    // Order expected by the parent: success flag, number of sink calls, growth of the peak in
    // bytes.
    const std::uint64_t outcome[] = {taken.has_value() ? 1u : 0u, sink.calls.size(),
                                     peak_resident_bytes() - before};
    (void)!::write(report[1], outcome, sizeof outcome);
    ::_exit(0);
  }
  ::close(report[1]);
  std::uint64_t outcome[3] = {};
  // The parent has closed its own write end, so if the child dies without reporting, this read
  // returns 0 and does not block. The size check below turns that into a test failure.
  const auto got = ::read(report[0], outcome, sizeof outcome);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof outcome)) << "the reader's child died";
  EXPECT_EQ(outcome[0], 1u);
  EXPECT_EQ(outcome[1], 1u);
  // The allowance is 3 times 256 MiB, which is 768 MiB.
  EXPECT_LT(outcome[2], 3 * kMaxRecordLineBytes) << "peak grew by " << (outcome[2] >> 20) << " MiB";
}

TEST(RecordsFileTest, CancelIsSeenBetweenLines) {
  RecordsFile file(lines(5));
  CancelToken cancel;
  RecordingSink sink;
  sink.cancel_at_push = &cancel;
  // The token is cancelled from inside the second of five pushes. That push completes, and the
  // reader must stop before the third line.
  sink.cancel_after = 2;
  auto taken = file.take(sink, cancel);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().code, "cancelled");
  EXPECT_THAT(sink.calls, ElementsAre("push s1", "push s1"));
}

TEST(SourceGrantTest, BodyHasSortedMembersAndNoArchiveMemberWhenNoneWasChosen) {
  vorlane_model::import::SourceSelection selection;
  selection.main = "/src/\xcf.dsl";
  // Deliberately not in alphabetical order: members of the body are sorted, but the list of
  // attachments must keep the order of the selection.
  selection.attachments = {"/src/b.ann", "/src/a.bmp"};
  selection.scratch_dir = "/scratch";
  const vorlane_model::import::ImportOptions options{};
  auto grant = wire::SourceGrantV1::build(selection, options, "/job");
  ASSERT_TRUE(grant.has_value());
  const auto body = vorlane_model::json::compact_text(vorlane_model::json::to_value(*grant));
  // The expected paths are built with the same encoder, so this test checks the layout of the body
  // and not the base64 text.
  const auto native = [](const char* path) {
    return vorlane_model::json::to_compact(*wire::NativePathV1::from_path(path));
  };
  EXPECT_EQ(body, R"({"attachments":[)" + native("/src/b.ann") + "," + native("/src/a.bmp") +
                      R"(],"job_root":)" + native("/job") + R"(,"main":)" +
                      native("/src/\xcf.dsl") + R"(,"options":)" +
                      vorlane_model::json::to_compact(options) + R"(,"scratch_dir":)" +
                      native("/scratch") + "}");
  // Once chosen, the archive member appears as the first key, since "archive_member" sorts before
  // "attachments".
  selection.archive_member = "inner/dict.dsl";
  grant = wire::SourceGrantV1::build(selection, options, "/job");
  EXPECT_TRUE(vorlane_model::json::compact_text(vorlane_model::json::to_value(*grant))
                  .starts_with(R"({"archive_member":"inner/dict.dsl","attachments":)"));
}

}  // namespace
}  // namespace vorlane_module_contracts::import
