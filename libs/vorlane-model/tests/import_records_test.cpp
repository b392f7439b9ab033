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
using testing::reread;

TEST(ImportDiagnosticJsonTest, FormsAndReaderTable) {
  const ImportDiagnostic bare{"bad_tag", "Плохой тег", std::nullopt, std::nullopt};
  EXPECT_EQ(to_compact(bare),
            R"({"code":"bad_tag","message":"Плохой тег","source_name":null,"source_line":null})");
  EXPECT_EQ(from_text<ImportDiagnostic>(to_compact(bare)), bare);
  EXPECT_EQ(json::compact_text(json::to_value(ImportDiagnostic{"c", "m", "a.dsl", 7})),
            R"({"code":"c","message":"m","source_line":7,"source_name":"a.dsl"})");
  EXPECT_EQ(reread<ImportDiagnostic>(R"({"code":"c","message":"m"})"),
            R"({"code":"c","message":"m","source_name":null,"source_line":null})");
  expect_reads<ImportDiagnostic>({
      {R"({"code":"c","message":"m","source_line":18446744073709551615})", true},
      {R"({"code":"c","message":"m","x":[{"y":null}]})", true},
      {R"(["c","m",null,null])", true},
      {R"(["c","m"])", false},
      {R"(["c","m",null,null,null])", false},
      {R"({"code":"c"})", false},
      {R"({"code":"c","message":"m","source_line":-1})", false},
      {R"({"code":"c","message":"m","source_line":1.5})", false},
      {R"({"code":"c","message":"m","source_line":"7"})", false},
      {R"({"code":"c","code":"d","message":"m"})", false},
      {"\"c\"", false},
  });
}

TEST(EncodingChoiceJsonTest, FormsAndReaderTable) {
  EXPECT_EQ(to_compact(EncodingChoice::automatic()), R"("auto")");
  EXPECT_EQ(to_compact(EncodingChoice::manual("windows-1251")), R"({"manual":"windows-1251"})");
  EXPECT_EQ(from_text<EncodingChoice>(R"({"manual":""})"), EncodingChoice::manual(""));
  EXPECT_EQ(from_text<EncodingChoice>(R"({"auto":null})"), EncodingChoice::automatic());
  EXPECT_EQ(from_text<EncodingChoice>(R"("auto")"), EncodingChoice::automatic());
  expect_reads<EncodingChoice>({
      {R"("manual")", false},
      {R"({"auto":null,"manual":"x"})", false},
      {R"({"manual":"a","manual":"b"})", false},
      {R"({"auto":1,"auto":null})", false},
      {R"({})", false},
      {R"({"manual":null})", false},
      {R"({"manual":1})", false},
      {R"({"auto":"x"})", false},
      {R"("AUTO")", false},
      {R"("Auto")", false},
      {R"({"Manual":"x"})", false},
      {"0", false},
      {"null", false},
      {R"(["auto"])", false},
  });
}

TEST(ImportOptionsJsonTest, EncodingIsRequired) {
  EXPECT_EQ(to_compact(ImportOptions{EncodingChoice::manual("utf-8")}),
            R"({"encoding":{"manual":"utf-8"}})");
  expect_reads<ImportOptions>({
      {R"({"encoding":"auto"})", true},
      {R"(["auto"])", true},
      {R"({})", false},
      {R"({"encoding":null})", false},
      {R"(["auto",1])", false},
  });
}

TEST(ImportSummaryJsonTest, ReaderTable) {
  EXPECT_EQ(from_text<ImportSummary>(R"({"entries":3,"resources":2,"warnings":1,"x":true})"),
            (ImportSummary{3, 2, 1}));
  expect_reads<ImportSummary>({
      {R"([1,2,3])", true},
      {R"({"entries":3,"resources":2})", false},
      {R"({"entries":3,"warnings":1})", false},
      {R"({"resources":2,"warnings":1})", false},
      {R"({"entries":-3,"resources":2,"warnings":1})", false},
      {R"([1,2])", false},
  });
}

// Records the calls it gets; overrides only the two required operations.
class MinimalSink : public ImportSink {
 public:
  error::Result<void> push(entry::ImportedEntry entry) override {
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
  MinimalSink sink;
  EXPECT_TRUE(sink.metadata({}));
  EXPECT_TRUE(sink.diagnostic({"c", "m", std::nullopt, std::nullopt}));
  EXPECT_TRUE(sink.prepared_sources({{"/a", std::string(64, '0'), 1}}));
  EXPECT_TRUE(sink.package_progress(1, 2));
  EXPECT_TRUE(sink.package_entry_progress(1, 2));
  EXPECT_TRUE(sink.source_progress(5, 0));
  EXPECT_TRUE(sink.calls.empty());
}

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
  ProgressSink failing;
  failing.fail_push = true;
  auto result = deliver_entry(failing, {}, PackageProgress{1, 2, JobUnit::bytes});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "disk_full");
  EXPECT_EQ(failing.calls, (std::vector<std::string>{"push "}));
}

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
  EXPECT_FALSE(same_fingerprints(ab, ba));
  EXPECT_FALSE(same_fingerprints(ab, std::span(ab).first(1)));
}

}  // namespace
}  // namespace vorlane_model::import
