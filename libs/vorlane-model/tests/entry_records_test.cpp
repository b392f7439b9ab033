#include <gtest/gtest.h>

#include "record_test_support.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/entry/imported_entry.hpp"

namespace vorlane_model::entry {
namespace {

using json::from_text;
using json::to_compact;
using testing::expect_reads;
using testing::reread;

TEST(HeadwordJsonTest, CompactFormAndStoredKinds) {
  EXPECT_EQ(to_compact(Headword{"кот", "кот", HeadwordKind::primary}),
            R"({"text":"кот","search_form":"кот","kind":"primary"})");
  EXPECT_EQ(to_compact(HeadwordKind::primary), "\"primary\"");
  EXPECT_EQ(to_compact(HeadwordKind::primary).size(), 9u);
  EXPECT_EQ(to_compact(ZoneKind::translation), "\"translation\"");
  EXPECT_EQ(to_compact(EntryZone{ZoneKind::definition, "кот", std::nullopt}),
            R"({"kind":"definition","text":"кот","source_tag":null})");
  EXPECT_EQ(full_text_column(ZoneKind::comment), "other");
  EXPECT_EQ(full_text_column(ZoneKind::other), "other");
  EXPECT_EQ(full_text_column(ZoneKind::example), "example");
}

TEST(HeadwordJsonTest, ReaderTable) {
  expect_reads<Headword>({
      {R"({"text":"a","search_form":"a","kind":"primary"})", true},
      {R"({"text":"","search_form":"","kind":"expanded","extra":{"x":[1]}})", true},
      {R"({"kind":{"alternate":null},"search_form":"a","text":"a"})", true},
      {R"(["кот","кот","primary"])", true},
      {R"({"text":"a","kind":"primary"})", false},
      {R"({"text":"a","search_form":null,"kind":"primary"})", false},
      {R"({"text":"a","search_form":"a","kind":"Primary"})", false},
      {R"({"text":"a","search_form":"a","kind":"expand"})", false},
      {R"({"text":"a","search_form":"a","kind":0})", false},
      {R"({"text":"a","search_form":"a","kind":null})", false},
      {R"({"text":"a","search_form":"a","kind":{"alternate":1}})", false},
      {R"({"text":"a","search_form":"a","kind":{"alternate":null,"primary":null}})", false},
      {R"({"text":"a","search_form":"a","kind":{"alternate":{}}})", false},  // only buffered
      {R"({"text":"a","search_form":"a","kind":{"alternate":1,"alternate":null}})", false},
      {R"({"text":1,"search_form":"a","kind":"primary"})", false},
      {R"({"text":"a","text":"b","search_form":"a","kind":"primary"})", false},
      {R"(["a","a"])", false},
      {R"(["a","a","primary",null])", false},
      {R"("a")", false},
  });
}

TEST(EntryZoneJsonTest, ReaderTable) {
  EXPECT_EQ(reread<EntryZone>(R"({"kind":"definition","text":"кот"})"),
            R"({"kind":"definition","text":"кот","source_tag":null})");
  expect_reads<EntryZone>({
      {R"({"kind":"comment","text":"x","source_tag":"i"})", true},
      {R"(["definition","кот",null])", true},
      {R"(["definition","кот"])", false},
      {R"({"text":"x"})", false},
      {R"({"kind":"other","text":null})", false},
      {R"({"kind":"other","text":"x","source_tag":5})", false},
  });
}

TEST(EntryRefJsonTest, ReaderTable) {
  EXPECT_EQ(
      reread<EntryRef>(R"({"entry_id":"e","x":1,"dictionary_id":"d","dictionary_version":"v"})"),
      R"({"dictionary_id":"d","dictionary_version":"v","entry_id":"e"})");
  EXPECT_EQ(reread<EntryRef>(R"(["d","v","e"])"),
            R"({"dictionary_id":"d","dictionary_version":"v","entry_id":"e"})");
  expect_reads<EntryRef>({
      {R"({"dictionary_id":"d","dictionary_version":"v","entry_id":"12"})", true},
      {R"({"dictionary_id":"d","dictionary_version":"v","entry_id":12})", false},
      {R"({"dictionary_id":"d","entry_id":"e"})", false},
      {R"({"dictionary_id":"d","dictionary_version":null,"entry_id":"e"})", false},
      {R"(["d","v"])", false},
      {R"(["d","v","e","x"])", false},
      {"null", false},
  });
  EXPECT_NE((EntryRef{"d", "v", "e"}), (EntryRef{"D", "v", "e"}));
  EXPECT_EQ(to_compact(std::optional<EntryRef>()), "null");
}

TEST(EntryLinkJsonTest, FormsAndReaderTable) {
  const EntryLink link{"l1", LinkKind::entry, "кот", std::nullopt, "Кот"};
  EXPECT_EQ(to_compact(link),
            R"({"link_id":"l1","kind":"entry","target":"кот","dictionary":null,"label":"Кот"})");
  EXPECT_EQ(json::compact_text(json::to_value(link)),
            R"({"dictionary":null,"kind":"entry","label":"Кот","link_id":"l1","target":"кот"})");
  EXPECT_EQ(from_text<EntryLink>(R"({"link_id":"l1","kind":"entry","target":"кот","label":"Кот"})"),
            link);
  EXPECT_EQ(json::from_value<EntryLink>(json::to_value(link)), link);
  expect_reads<EntryLink>({
      {R"({"link_id":"l","kind":{"entry":null},"target":"t","dictionary":"D","label":""})", true},
      {R"(["l","external","http://x",null,"x"])", true},
      {R"(["l","external","http://x",null])", false},
      {R"({"link_id":"l","kind":"entry","target":"t"})", false},
      {R"({"link_id":"l","kind":"entry","target":"t","label":null})", false},
      {R"({"link_id":"l","kind":"Entry","target":"t","label":"x"})", false},
      {R"({"link_id":"l","kind":0,"target":"t","label":"x"})", false},
  });
  expect_reads<std::vector<EntryLink>>({
      {R"([["l","entry","t",null,"x"],{"link_id":"m","kind":"external","target":"u","label":"y"}])",
       true},
      {R"([["l","entry","t",null,"x"],{"link_id":"m","kind":"externe","target":"u","label":"y"}])",
       false},
  });
}

ImportedEntry sample_entry() {
  ImportedEntry entry;
  entry.source_id = "s1";
  entry.source_name = "dict.dsl";
  entry.source_line = 12;
  entry.raw_headwords = {"Кот"};
  entry.headwords = {{"Кот", "кот", HeadwordKind::primary}};
  entry.display_headword = "Кот";
  entry.html = "<p>\"cat\"\n</p>";
  entry.zones = {{ZoneKind::translation, "cat", "trn"}, {ZoneKind::comment, "c", std::nullopt}};
  entry.links = {{"l1", LinkKind::external, "https://a/b", std::nullopt, "a"}};
  entry.resource_keys = {"cat.wav"};
  entry.source_fingerprint = "fp";
  return entry;
}

constexpr std::string_view kSampleText =
    R"({"source_id":"s1","parent_source_id":null,"source_name":"dict.dsl","source_line":12,)"
    R"("raw_headwords":["Кот"],"headwords":[{"text":"Кот","search_form":"кот","kind":"primary"}],)"
    R"("display_headword":"Кот","html":"<p>\"cat\"\n</p>",)"
    R"("zones":[{"kind":"translation","text":"cat","source_tag":"trn"},)"
    R"({"kind":"comment","text":"c","source_tag":null}],)"
    R"("links":[{"link_id":"l1","kind":"external","target":"https://a/b","dictionary":null,"label":"a"}],)"
    R"("resource_keys":["cat.wav"],"source_fingerprint":"fp"})";

TEST(ImportedEntryJsonTest, StoredTextIsExactAndReadsBack) {
  EXPECT_EQ(to_compact(sample_entry()), kSampleText);
  EXPECT_EQ(from_text<ImportedEntry>(kSampleText), sample_entry());
  ImportedEntry child = sample_entry();
  child.parent_source_id = "s0";
  EXPECT_EQ(from_text<ImportedEntry>(to_compact(child)), child);
}

// kSampleText with `from` replaced by `to` (first occurrence).
std::string sample_with(std::string_view from, std::string_view to) {
  return testing::replaced_once(std::string(kSampleText), from, to);
}

TEST(ImportedEntryJsonTest, ReaderTable) {
  expect_reads<ImportedEntry>({
      {sample_with(R"("parent_source_id":null,)", ""), true},
      {sample_with(R"("parent_source_id":null)", R"("parent_source_id":"p")"), true},
      {sample_with(R"("source_line":12)", R"("source_line":18446744073709551615)"), true},
      {sample_with(R"("raw_headwords":["Кот"])", R"("raw_headwords":[])"), true},
      {sample_with(R"("source_id":"s1",)", R"("source_id":"s1","note":{"a":[1,{}]},)"), true},
      {std::string(kSampleText) + " \n", true},
      {std::string(kSampleText) + " x", false},
      {sample_with(R"("html":"<p>\"cat\"\n</p>",)", ""), false},
      {sample_with(R"("source_fingerprint":"fp")", R"("x":"fp")"), false},
      {sample_with(R"("source_line":12)", R"("source_line":12.0)"), false},
      {sample_with(R"("source_line":12)", R"("source_line":"12")"), false},
      {sample_with(R"("source_line":12)", R"("source_line":-1)"), false},
      {sample_with(R"("source_line":12)", R"("source_line":1e1)"), false},
      {sample_with(R"("source_line":12)", R"("source_line":18446744073709551616)"), false},
      {sample_with(R"("zones":[)", R"("zones":null,"z":[)"), false},
      {sample_with(R"("html":)", R"("html":"a","html":)"), false},
      {sample_with(R"("parent_source_id":null)",
                   R"("parent_source_id":null,"parent_source_id":null)"),
       false},
      {sample_with(R"("display_headword":"Кот")", R"("display_headword":null)"), false},
      {sample_with(R"("kind":"comment")", R"("kind":"remark")"), false},
  });
}

TEST(ImportedEntryJsonTest, RecordBodyTakesOnlyTheEntryKeys) {
  const std::string body = sample_with(
      R"({"source_id")", R"({"package_progress":{"completed":1,"total":2},"other":7,"source_id")");
  auto document = json::parse_document(body);
  ASSERT_TRUE(document);
  EXPECT_EQ(read_entry_from_record_body(document->root()), sample_entry());

  // In buffered content an enumeration also reads from {"name": {}}.
  auto buffered_kind =
      json::parse_document(sample_with(R"("kind":"comment")", R"("kind":{"comment":{}})"));
  ASSERT_TRUE(buffered_kind);
  EXPECT_TRUE(read_entry_from_record_body(buffered_kind->root()));

  for (const std::string& broken : {sample_with(R"(,"source_fingerprint":"fp")", ""),
                                    sample_with(R"("html":)", R"("html":"a","html":)")}) {
    auto parsed = json::parse_document(broken);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(read_entry_from_record_body(parsed->root())) << broken;
  }
  auto array = json::parse_document("[]");
  EXPECT_FALSE(read_entry_from_record_body(array->root()));
}

}  // namespace
}  // namespace vorlane_model::entry
