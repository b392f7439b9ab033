/*
 * Pins down the JSON forms of the import records and the rules of the import sink. Each record is
 * written to exact text, and tables then run accepted and refused input through the reader, with
 * the exact error message for each refusal. The sink tests use small recording classes whose call
 * list shows what reached them and in which order. The last test covers when two source
 * fingerprints count as equal. The messages and the field order are compared as text, so a change
 * of wording or order fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_test_support.hpp"
#include "vorlane_model/import/deliver_entry.hpp"
#include "vorlane_model/import/import_options.hpp"
#include "vorlane_model/import/import_summary.hpp"

namespace vorlane_model::import {
namespace {

using json::from_text;
using json::to_compact;
using testing::expect_reads;
using testing::kNotJson;
using testing::kReads;
using testing::reread;

TEST(ImportDiagnosticJsonTest, FormsAndReaderTable) {
  // Absent optional fields are written as null and not left out.
  const ImportDiagnostic bare{"bad_tag", "Плохой тег", std::nullopt, std::nullopt};
  EXPECT_EQ(to_compact(bare),
            R"({"code":"bad_tag","message":"Плохой тег","source_name":null,"source_line":null})");
  EXPECT_EQ(from_text<ImportDiagnostic>(to_compact(bare)), bare);
  // Going through a JSON value sorts the keys by name, so source_line comes before source_name
  // here, while the direct form above keeps its own field order.
  EXPECT_EQ(json::compact_text(json::to_value(ImportDiagnostic{"c", "m", "a.dsl", 7})),
            R"({"code":"c","message":"m","source_line":7,"source_name":"a.dsl"})");
  // An object may leave out the optional fields; they read as empty and come back as null.
  EXPECT_EQ(reread<ImportDiagnostic>(R"({"code":"c","message":"m"})"),
            R"({"code":"c","message":"m","source_name":null,"source_line":null})");
  // The largest 64-bit number is accepted and unknown fields are skipped, whatever they hold. A
  // record may also be an array, but then it needs exactly four elements: optional fields can be
  // missing by name, not by position. A repeated field is an error even though the last value
  // could have been taken.
  expect_reads<ImportDiagnostic>({
      {R"({"code":"c","message":"m","source_line":18446744073709551615})", kReads},
      {R"({"code":"c","message":"m","x":[{"y":null}]})", kReads},
      {R"(["c","m",null,null])", kReads},
      {R"(["c","m"])", "invalid length 2, expected struct ImportDiagnostic with 4 elements"},
      {R"(["c","m",null,null,null])",
       "invalid length 5, expected struct ImportDiagnostic with 4 elements"},
      {R"({"code":"c"})", "missing field `message`"},
      {R"({"code":"c","message":"m","source_line":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"code":"c","message":"m","source_line":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"code":"c","message":"m","source_line":"7"})",
       R"(invalid type: string "7", expected u64)"},
      {R"({"code":"c","code":"d","message":"m"})", "duplicate field `code`"},
      {"\"c\"", R"(invalid type: string "c", expected struct ImportDiagnostic)"},
  });
}

TEST(EncodingChoiceJsonTest, FormsAndReaderTable) {
  // A choice without data is a bare string, and one with data is an object with a single key.
  EXPECT_EQ(to_compact(EncodingChoice::automatic()), R"("auto")");
  EXPECT_EQ(to_compact(EncodingChoice::manual("windows-1251")), R"({"manual":"windows-1251"})");
  EXPECT_EQ(from_text<EncodingChoice>(R"({"manual":""})"), EncodingChoice::manual(""));
  // The object form of "auto" is read too, provided its value is null, but the written form is the
  // bare string.
  EXPECT_EQ(from_text<EncodingChoice>(R"({"auto":null})"), EncodingChoice::automatic());
  EXPECT_EQ(from_text<EncodingChoice>(R"("auto")"), EncodingChoice::automatic());
  // An object must hold exactly one key. None, two different ones or the same one twice are all
  // refused before the values are looked at. Names are case-sensitive, and "manual" can't stand as
  // a bare string because it needs its text.
  expect_reads<EncodingChoice>({
      {R"("manual")", R"(invalid type: string "manual", expected newtype variant)"},
      {R"({"auto":null,"manual":"x"})", "invalid type: map, expected enum EncodingChoice"},
      {R"({"manual":"a","manual":"b"})", "invalid type: map, expected enum EncodingChoice"},
      {R"({"auto":1,"auto":null})", "invalid type: map, expected enum EncodingChoice"},
      {R"({})", "invalid type: map, expected enum EncodingChoice"},
      {R"({"manual":null})", "invalid type: null, expected a string"},
      {R"({"manual":1})", "invalid type: integer `1`, expected a string"},
      {R"({"auto":"x"})", R"(invalid type: string "x", expected unit variant)"},
      {R"("AUTO")", "unknown variant `AUTO`, expected `auto` or `manual`"},
      {R"("Auto")", "unknown variant `Auto`, expected `auto` or `manual`"},
      {R"({"Manual":"x"})", "unknown variant `Manual`, expected `auto` or `manual`"},
      {"0", "invalid type: integer `0`, expected enum EncodingChoice"},
      {"null", "invalid type: null, expected enum EncodingChoice"},
      {R"(["auto"])", "invalid type: sequence, expected enum EncodingChoice"},
  });
}

TEST(ImportOptionsJsonTest, EncodingIsRequired) {
  EXPECT_EQ(to_compact(ImportOptions{EncodingChoice::manual("utf-8")}),
            R"({"encoding":{"manual":"utf-8"}})");
  // A null encoding is not treated as a missing one: it gets a type error from the inner reader,
  // while an empty object gets the missing field error. The array form has one element.
  expect_reads<ImportOptions>({
      {R"({"encoding":"auto"})", kReads},
      {R"(["auto"])", kReads},
      {R"({})", "missing field `encoding`"},
      {R"({"encoding":null})", "invalid type: null, expected enum EncodingChoice"},
      {R"(["auto",1])", "invalid length 2, expected struct ImportOptions with 1 elements"},
  });
}

TEST(ImportSummaryJsonTest, ReaderTable) {
  // An unknown field is ignored, and the three counts land in the order entries, resources,
  // warnings.
  EXPECT_EQ(from_text<ImportSummary>(R"({"entries":3,"resources":2,"warnings":1,"x":true})"),
            (ImportSummary{3, 2, 1}));
  // None of the counts has a default, so leaving out any one is an error that names it.
  expect_reads<ImportSummary>({
      {R"([1,2,3])", kReads},
      {R"({"entries":3,"resources":2})", "missing field `warnings`"},
      {R"({"entries":3,"warnings":1})", "missing field `resources`"},
      {R"({"resources":2,"warnings":1})", "missing field `entries`"},
      {R"({"entries":-3,"resources":2,"warnings":1})", "invalid value: integer `-3`, expected u64"},
      {R"([1,2])", "invalid length 2, expected struct ImportSummary with 3 elements"},
  });
}

// Records the calls it gets; overrides only the two required operations.
class MinimalSink : public ImportSink {
 public:
  error::Result<void> push(entry::ImportedEntry entry) override {
    // The call is recorded before the failure is returned, so a refused push still shows up in the
    // list.
    calls.push_back("push " + entry.source_id);
    if (fail_push) return error::fail("disk_full", "full");
    return {};
  }
  error::Result<void> resource(ImportedResource resource) override {
    calls.push_back("resource " + resource.key);
    return {};
  }
  std::vector<std::string> calls;
  bool fail_push = false;
};

// Adds the two package progress calls to the record, with separate words for bytes and entries so
// that a test can see which one was chosen.
class ProgressSink : public MinimalSink {
 public:
  error::Result<void> package_progress(std::uint64_t completed, std::uint64_t total) override {
    calls.push_back("bytes " + std::to_string(completed) + "/" + std::to_string(total));
    return {};
  }
  error::Result<void> package_entry_progress(std::uint64_t completed,
                                             std::uint64_t total) override {
    calls.push_back("entries " + std::to_string(completed) + "/" + std::to_string(total));
    return {};
  }
};

TEST(ImportSinkTest, OperationsNotOverriddenAcceptAndIgnore) {
  // MinimalSink overrides none of the operations called here, so the base class answers them. The
  // list staying empty shows that they aren't passed on to push or resource.
  MinimalSink sink;
  EXPECT_TRUE(sink.metadata({}));
  EXPECT_TRUE(sink.diagnostic({"c", "m", std::nullopt, std::nullopt}));
  EXPECT_TRUE(sink.prepared_sources({{"/a", std::string(64, '0'), 1}}));
  EXPECT_TRUE(sink.package_progress(1, 2));
  EXPECT_TRUE(sink.package_entry_progress(1, 2));
  // Five of zero is no sensible progress, yet the default accepts it, since it doesn't check the
  // numbers.
  EXPECT_TRUE(sink.source_progress(5, 0));
  EXPECT_TRUE(sink.calls.empty());
}

// Progress follows the entry only if it is present, the total is above zero and the completed
// count doesn't exceed it: 3 of 2 is dropped, 2 of 2 is sent. The unit picks the call, and a
// missing unit counts as bytes. Dropped progress is not an error.
TEST(ImportSinkTest, EntryProgressRules) {
  using jobs::JobUnit;
  struct Case {
    std::optional<PackageProgress> progress;
    std::vector<std::string> calls;
  } cases[] = {
      {std::nullopt, {"push s"}},
      {PackageProgress{0, 0, JobUnit::bytes}, {"push s"}},
      {PackageProgress{3, 2, JobUnit::entries}, {"push s"}},
      {PackageProgress{2, 2, JobUnit::entries}, {"push s", "entries 2/2"}},
      {PackageProgress{1, 2, JobUnit::bytes}, {"push s", "bytes 1/2"}},
      {PackageProgress{0, 2, std::nullopt}, {"push s", "bytes 0/2"}},
  };
  for (const auto& c : cases) {
    ProgressSink sink;
    entry::ImportedEntry entry;
    entry.source_id = "s";
    EXPECT_TRUE(deliver_entry(sink, entry, c.progress));
    EXPECT_EQ(sink.calls, c.calls);
  }
  // When the push fails, its error is returned and the valid progress of 1 of 2 is not sent. The
  // entry has no source id here, so the recorded call ends after the space.
  ProgressSink failing;
  failing.fail_push = true;
  auto result = deliver_entry(failing, {}, PackageProgress{1, 2, JobUnit::bytes});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "disk_full");
  EXPECT_EQ(failing.calls, (std::vector<std::string>{"push "}));
}

// Paths are compared by their parts: doubled slashes, a trailing slash and a "." in the middle
// make no difference. A leading "./" does, ".." is not resolved, and letter case counts. The hash
// is compared as text, so the same digits in upper case are unequal, and the size has to match as
// well.
TEST(SourceFingerprintTest, EqualityTable) {
  const std::string sha(64, 'a');
  struct Case {
    SourceFingerprint lhs;
    SourceFingerprint rhs;
    bool equal;
  } cases[] = {
      {{"/s/a.mdx", sha, 5}, {"/s/a.mdx", sha, 5}, true},
      {{"/s//a.mdx", sha, 5}, {"/s/a.mdx", sha, 5}, true},
      {{"/s/dir/", sha, 5}, {"/s/dir", sha, 5}, true},
      {{"/s/./a.mdx", sha, 5}, {"/s/a.mdx", sha, 5}, true},
      {{"./a.mdx", sha, 5}, {"a.mdx", sha, 5}, false},
      {{"/s/A.mdx", sha, 5}, {"/s/a.mdx", sha, 5}, false},
      {{"/s/../a.mdx", sha, 5}, {"/a.mdx", sha, 5}, false},
      {{"s/a.mdx", sha, 5}, {"/s/a.mdx", sha, 5}, false},
      {{"/s/a.mdx", sha, 5}, {"/s/a.mdx", std::string(64, 'A'), 5}, false},
      {{"/s/a.mdx", sha, 5}, {"/s/a.mdx", sha, 6}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.lhs == c.rhs, c.equal) << c.lhs.path << " vs " << c.rhs.path;
  }
  const std::vector<SourceFingerprint> ab = {{"/a", sha, 1}, {"/b", sha, 2}};
  const std::vector<SourceFingerprint> ba = {{"/b", sha, 2}, {"/a", sha, 1}};
  EXPECT_TRUE(same_fingerprints(ab, ab));
  // Lists are compared position by position, so the same fingerprints in another order don't
  // match.
  EXPECT_FALSE(same_fingerprints(ab, ba));
  // A list that is only the beginning of the other is not equal either; the lengths must agree.
  EXPECT_FALSE(same_fingerprints(ab, std::span(ab).first(1)));
}

}  // namespace
}  // namespace vorlane_model::import
