/*
 * Pins how a job snapshot is written, stored and read back, how an event is drawn from it, and how
 * stages split into unfinished, finished and retryable. The snapshot tests start from
 * rebuild_snapshot and its exact text kRebuildText. The reader table derives its inputs from that
 * text through stored_with, so a change to the snapshot's keys or defaults reaches both the writer
 * test and the table. Stored records go through write_flattened and read_flattened, which share
 * one object with keys of the record's own.
 */
#include <gtest/gtest.h>

#include "record_test_support.hpp"
#include "vorlane_model/jobs/job_event.hpp"

namespace vorlane_model::jobs {
namespace {

using testing::kNotJson;
using testing::kReads;

using json::to_compact;

// Sets just the id and the kind, so the other values in kRebuildText are the defaults of
// JobSnapshot: sequence 1, stage queued, unit entries, no total.
JobSnapshot rebuild_snapshot() {
  JobSnapshot snapshot;
  snapshot.job_id = "5f0c6f7e-3c52-4d8e-9a47-0b1f2a3c4d5e";
  snapshot.kind = JobKind::rebuild_search;
  return snapshot;
}

// Keys stand in the order the text writer emits them. The `from` arguments in the reader table are
// pieces of this text, commas included, and must be kept in step with it.
constexpr std::string_view kRebuildText =
    R"({"api_version":1,"job_id":"5f0c6f7e-3c52-4d8e-9a47-0b1f2a3c4d5e","kind":"rebuild_search",)"
    R"("sequence":1,"stage":"queued","completed":0,"total":null,"unit":"entries",)"
    R"("dictionary_id":"","dictionary_version":"","cancel_requested":false,"diagnostics":[],)"
    R"("diagnostic_count":0,"error":null})";

TEST(JobSnapshotJsonTest, CompactTextAndValueForms) {
  EXPECT_EQ(to_compact(rebuild_snapshot()), kRebuildText);
  // The same record as a value lists its keys in byte order, so cancel_requested moves ahead of
  // completed and job_id.
  EXPECT_EQ(json::compact_text(json::to_value(rebuild_snapshot())),
            R"({"api_version":1,"cancel_requested":false,"completed":0,"diagnostic_count":0,)"
            R"("diagnostics":[],"dictionary_id":"","dictionary_version":"","error":null,)"
            R"("job_id":"5f0c6f7e-3c52-4d8e-9a47-0b1f2a3c4d5e","kind":"rebuild_search",)"
            R"("sequence":1,"stage":"queued","total":null,"unit":"entries"})");

  JobSnapshot failed = rebuild_snapshot();
  failed.stage = JobStage::failed;
  // 2^64 - 1, the largest total; a detour through a double would round it to 2^64 and change the
  // digits.
  failed.total = 18446744073709551615u;
  failed.unit = JobUnit::bytes;
  failed.error = error::AppError("io_error", "x");
  const std::string text = to_compact(failed);
  EXPECT_NE(text.find(R"("total":18446744073709551615,"unit":"bytes")"), std::string::npos);
  // The error closes the text, and its own job_id stays null although the snapshot has an id.
  EXPECT_TRUE(text.ends_with(
      R"("error":{"code":"io_error","message":"x","retryable":false,"job_id":null,"details":null}})"));
}

TEST(JobSnapshotJsonTest, FlattenedStoredRecordRoundTrips) {
  JobSnapshot snapshot = rebuild_snapshot();
  snapshot.kind = JobKind::import;
  snapshot.dictionary_id = "d";
  snapshot.sequence = 7;
  snapshot.diagnostics = {{"c", "m", "a.dsl", 3}};
  // Nine reported against one held: the count is stored as given and not recomputed from the list.
  snapshot.diagnostic_count = 9;
  snapshot.error = error::AppError("cancelled", "Операция отменена");
  json::Value record = json::Value::object();
  record["published"] = true;
  record["options"] = json::Value::object();
  write_flattened(snapshot, record);
  // Fourteen snapshot keys beside published and options; a nested snapshot would give three.
  EXPECT_EQ(record.size(), 16u);
  auto document = json::parse_document(json::compact_text(record));
  ASSERT_TRUE(document);
  // Reading from parsed text and from the tree in memory must agree, and neither may trip over the
  // two foreign keys.
  EXPECT_EQ(read_flattened(document->root()), snapshot);
  EXPECT_EQ(read_flattened(json::Node(record)), snapshot);
}

TEST(JobSnapshotJsonTest, FlattenedRecordKeepsTextThatIsNotUtf8) {
  // A diagnostic about a Linux file name whose bytes are not UTF-8.
  JobSnapshot snapshot = rebuild_snapshot();
  snapshot.diagnostics = {{"c", "m", "\xff.dsl", 3}};
  json::Value record = json::Value::object();
  record["published"] = false;
  write_flattened(snapshot, record);
  ASSERT_EQ(record.size(), 15u);
  // The bad byte is already U+FFFD in the tree, so the replacement happens while flattening and
  // not when the record is later turned into text.
  EXPECT_EQ(record["diagnostics"][0]["source_name"], "\xEF\xBF\xBD.dsl");
  auto reread = read_flattened(json::Node(record));
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->diagnostics[0].source_line, 3u);
}

// A stored record: the rebuild snapshot's keys with `from` replaced by `to`,
// and one key of the record's own.
std::string stored_with(std::string_view from, std::string_view to) {
  std::string text(kRebuildText);
  // Position 1 is just behind the opening brace, so the trailing comma joins the new key to
  // api_version. The snapshot reader does not know this key, so the accepted rows also show that
  // it is skipped.
  text.insert(1, R"("generation":"initial",)");
  return testing::replaced_once(std::move(text), from, to);
}

TEST(JobSnapshotJsonTest, StoredRecordReaderTable) {
  struct Case {
    std::string text;
    // kReads marks a row that must read; the other rows hold the refusal's full wording. A missing
    // total or error is accepted while a missing diagnostic_count or job_id is not, and a stage
    // may be an object with a null value but not with {}.
    std::string_view error;
  } cases[] = {
      {stored_with("", ""), kReads},
      {stored_with(R"("total":null,)", ""), kReads},
      {stored_with(R"(,"error":null)", ""), kReads},
      {stored_with(R"("unit":"entries")", R"("unit":"entries","unknown":[1])"), kReads},
      {stored_with(R"("stage":"queued")", R"("stage":{"ready":null})"), kReads},
      {stored_with(R"("stage":"queued")", R"("stage":{"ready":{}})"),
       "invalid type: map, expected unit variant"},
      {stored_with(R"("api_version":1)", R"("api_version":2)"), kReads},
      {stored_with(R"(,"diagnostic_count":0)", ""), "missing field `diagnostic_count`"},
      {stored_with(R"("job_id":"5f0c6f7e-3c52-4d8e-9a47-0b1f2a3c4d5e",)", ""),
       "missing field `job_id`"},
      {stored_with(R"("stage":"queued")", R"("stage":"Queued")"),
       "unknown variant `Queued`, expected one of `queued`, `preparing`, `building_package`, "
       "`package_verified`, `package_published`, `indexing_headwords`, `headwords_verified`, "
       "`activating`, `active_fts_pending`, `indexing_fts`, `ready`, `cancelled`, `failed`, "
       "`interrupted`"},
      {stored_with(R"("stage":"queued")", R"("stage":"QUEUED")"),
       "unknown variant `QUEUED`, expected one of `queued`, `preparing`, `building_package`, "
       "`package_verified`, `package_published`, `indexing_headwords`, `headwords_verified`, "
       "`activating`, `active_fts_pending`, `indexing_fts`, `ready`, `cancelled`, `failed`, "
       "`interrupted`"},
      {stored_with(R"("kind":"rebuild_search")", R"("kind":"rebuild")"),
       "unknown variant `rebuild`, expected `import` or `rebuild_search`"},
      {stored_with(R"("unit":"entries")", R"("unit":"articles")"),
       "unknown variant `articles`, expected `bytes` or `entries`"},
      {stored_with(R"("dictionary_id":"")", R"("dictionary_id":null)"),
       "invalid type: null, expected a string"},
      {stored_with(R"("cancel_requested":false)", R"("cancel_requested":0)"),
       "invalid type: integer `0`, expected a boolean"},
      {stored_with(R"("completed":0)", R"("completed":-1)"),
       "invalid value: integer `-1`, expected u64"},
      {stored_with(R"("completed":0)", R"("completed":"0")"),
       R"(invalid type: string "0", expected u64)"},
      {stored_with(R"("sequence":1)", R"("sequence":1,"sequence":2)"),
       "duplicate field `sequence`"},
      {stored_with(R"("error":null)", R"("error":{"code":"x","message":"y"})"),
       "missing field `retryable`"},
  };
  for (const auto& c : cases) {
    auto document = json::parse_document(c.text);
    // The row must be sound JSON, so that the refusal comes from the record reader. Even the
    // repeated sequence parses here; the document remembers the repeat and read_flattened refuses
    // it.
    ASSERT_TRUE(document) << c.text;
    auto snapshot = read_flattened(document->root());
    testing::expect_verdict(snapshot, c.error, c.text);
  }
}

TEST(JobEventTest, BuiltFromSnapshot) {
  JobSnapshot snapshot = rebuild_snapshot();
  // The event text below still shows 1, so the event does not copy this version from the snapshot.
  snapshot.api_version = 2;
  snapshot.sequence = 4;
  snapshot.stage = JobStage::building_package;
  snapshot.completed = 10;
  snapshot.total = 20;
  EXPECT_EQ(to_compact(JobEvent::from(snapshot)),
            R"({"api_version":1,"job_id":"5f0c6f7e-3c52-4d8e-9a47-0b1f2a3c4d5e","sequence":4,)"
            R"("stage":"building_package","completed":10,"total":20,"unit":"entries",)"
            R"("diagnostic":null,"error":null})");
  snapshot.diagnostics = {{"a", "1", std::nullopt, std::nullopt},
                          {"b", "2", std::nullopt, std::nullopt},
                          {"c", "3", std::nullopt, std::nullopt}};
  // Of several diagnostics the event takes the last, here c out of a, b, c; with an empty list it
  // is null, as above.
  EXPECT_EQ(JobEvent::from(snapshot).diagnostic->code, "c");
}

TEST(JobStageTest, FinishedSplitAtReady) {
  EXPECT_TRUE(is_unfinished(JobStage::indexing_fts));
  // Ready counts as finished yet cannot be retried, so can_retry is not simply the opposite of
  // is_unfinished.
  EXPECT_FALSE(is_unfinished(JobStage::ready));
  EXPECT_FALSE(can_retry(JobStage::ready));
  EXPECT_FALSE(can_retry(JobStage::active_fts_pending));
  // The three ends short of ready are both finished and open to a retry.
  for (auto stage : {JobStage::cancelled, JobStage::failed, JobStage::interrupted}) {
    EXPECT_TRUE(can_retry(stage));
    EXPECT_FALSE(is_unfinished(stage));
  }
  EXPECT_EQ(to_compact(JobStage::active_fts_pending), R"("active_fts_pending")");
}

}  // namespace
}  // namespace vorlane_model::jobs
