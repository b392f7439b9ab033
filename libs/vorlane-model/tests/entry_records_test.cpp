/*
 * Tests the JSON form of dictionary entries and their parts: headwords, zones, references and
 * links. Each record is checked for its exact written text, then a table pairs input texts with
 * either success or the precise error message. The full entry is tested through one sample object
 * and its matching text, from which the broken variants are made by single replacements. The last
 * test reads an entry out of an already parsed document.
 */
#include <gtest/gtest.h>

#include "record_test_support.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/entry/imported_entry.hpp"

namespace vorlane_model::entry {
namespace {

using json::from_text;
using json::to_compact;
using testing::expect_reads;
using testing::kNotJson;
using testing::kReads;
using testing::reread;

TEST(HeadwordJsonTest, CompactFormAndStoredKinds) {
  EXPECT_EQ(to_compact(Headword{"кот", "кот", HeadwordKind::primary}),
            R"({"text":"кот","search_form":"кот","kind":"primary"})");
  EXPECT_EQ(to_compact(HeadwordKind::primary), "\"primary\"");
  // Seven letters and two quotes: the quotes are part of the stored form.
  EXPECT_EQ(to_compact(HeadwordKind::primary).size(), 9u);
  EXPECT_EQ(to_compact(ZoneKind::translation), "\"translation\"");
  EXPECT_EQ(to_compact(EntryZone{ZoneKind::definition, "кот", std::nullopt}),
            R"({"kind":"definition","text":"кот","source_tag":null})");
  // Zone kinds and full-text columns are not one to one: comment shares a column with other, while
  // example keeps its own name.
  EXPECT_EQ(full_text_column(ZoneKind::comment), "other");
  EXPECT_EQ(full_text_column(ZoneKind::other), "other");
  EXPECT_EQ(full_text_column(ZoneKind::example), "example");
}

// Objects may have keys in any order and carry unknown ones, but a repeated known key is an error.
// Arrays are read by position and must have exactly three elements. A kind is a case-sensitive
// name or a map with that single name and null, so {"alternate":null} reads while two keys, even
// the same one twice, do not.
TEST(HeadwordJsonTest, ReaderTable) {
  expect_reads<Headword>({
      {R"({"text":"a","search_form":"a","kind":"primary"})", kReads},
      {R"({"text":"","search_form":"","kind":"expanded","extra":{"x":[1]}})", kReads},
      {R"({"kind":{"alternate":null},"search_form":"a","text":"a"})", kReads},
      {R"(["кот","кот","primary"])", kReads},
      {R"({"text":"a","kind":"primary"})", "missing field `search_form`"},
      {R"({"text":"a","search_form":null,"kind":"primary"})",
       "invalid type: null, expected a string"},
      {R"({"text":"a","search_form":"a","kind":"Primary"})",
       "unknown variant `Primary`, expected one of `primary`, `alternate`, `expanded`"},
      {R"({"text":"a","search_form":"a","kind":"expand"})",
       "unknown variant `expand`, expected one of `primary`, `alternate`, `expanded`"},
      {R"({"text":"a","search_form":"a","kind":0})",
       "invalid type: integer `0`, expected enum HeadwordKind"},
      {R"({"text":"a","search_form":"a","kind":null})",
       "invalid type: null, expected enum HeadwordKind"},
      {R"({"text":"a","search_form":"a","kind":{"alternate":1}})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"text":"a","search_form":"a","kind":{"alternate":null,"primary":null}})",
       "invalid type: map, expected enum HeadwordKind"},
      {R"({"text":"a","search_form":"a","kind":{"alternate":{}}})",
       "invalid type: map, expected unit variant"},  // only buffered
      {R"({"text":"a","search_form":"a","kind":{"alternate":1,"alternate":null}})",
       "invalid type: map, expected enum HeadwordKind"},
      {R"({"text":1,"search_form":"a","kind":"primary"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"text":"a","text":"b","search_form":"a","kind":"primary"})", "duplicate field `text`"},
      {R"(["a","a"])", "invalid length 2, expected struct Headword with 3 elements"},
      {R"(["a","a","primary",null])", "invalid length 4, expected struct Headword with 3 elements"},
      {R"("a")", R"(invalid type: string "a", expected struct Headword)"},
  });
}

TEST(EntryZoneJsonTest, ReaderTable) {
  // In object form source_tag may be left out, and writing the record back gives an explicit null.
  EXPECT_EQ(reread<EntryZone>(R"({"kind":"definition","text":"кот"})"),
            R"({"kind":"definition","text":"кот","source_tag":null})");
  // The array form has no such leniency: the null must be there, or the length of 2 is rejected.
  expect_reads<EntryZone>({
      {R"({"kind":"comment","text":"x","source_tag":"i"})", kReads},
      {R"(["definition","кот",null])", kReads},
      {R"(["definition","кот"])", "invalid length 2, expected struct EntryZone with 3 elements"},
      {R"({"text":"x"})", "missing field `kind`"},
      {R"({"kind":"other","text":null})", "invalid type: null, expected a string"},
      {R"({"kind":"other","text":"x","source_tag":5})",
       "invalid type: integer `5`, expected a string"},
  });
}

TEST(EntryRefJsonTest, ReaderTable) {
  // Rereading drops the unknown key and restores the declared key order, so the output does not
  // depend on how the input was arranged.
  EXPECT_EQ(
      reread<EntryRef>(R"({"entry_id":"e","x":1,"dictionary_id":"d","dictionary_version":"v"})"),
      R"({"dictionary_id":"d","dictionary_version":"v","entry_id":"e"})");
  EXPECT_EQ(reread<EntryRef>(R"(["d","v","e"])"),
            R"({"dictionary_id":"d","dictionary_version":"v","entry_id":"e"})");
  // Ids are strings even when they look like numbers: "12" reads, 12 does not. All three fields
  // are required, unlike an optional field such as source_tag.
  expect_reads<EntryRef>({
      {R"({"dictionary_id":"d","dictionary_version":"v","entry_id":"12"})", kReads},
      {R"({"dictionary_id":"d","dictionary_version":"v","entry_id":12})",
       "invalid type: integer `12`, expected a string"},
      {R"({"dictionary_id":"d","entry_id":"e"})", "missing field `dictionary_version`"},
      {R"({"dictionary_id":"d","dictionary_version":null,"entry_id":"e"})",
       "invalid type: null, expected a string"},
      {R"(["d","v"])", "invalid length 2, expected struct EntryRef with 3 elements"},
      {R"(["d","v","e","x"])", "invalid length 4, expected struct EntryRef with 3 elements"},
      {"null", "invalid type: null, expected struct EntryRef"},
  });
  // Comparison is case-sensitive.
  EXPECT_NE((EntryRef{"d", "v", "e"}), (EntryRef{"D", "v", "e"}));
  EXPECT_EQ(to_compact(std::optional<EntryRef>()), "null");
}

TEST(EntryLinkJsonTest, FormsAndReaderTable) {
  const EntryLink link{"l1", LinkKind::entry, "кот", std::nullopt, "Кот"};
  // The direct writer keeps the declared field order, with link_id first.
  EXPECT_EQ(to_compact(link),
            R"({"link_id":"l1","kind":"entry","target":"кот","dictionary":null,"label":"Кот"})");
  // Through a generic value the keys come out sorted by name, so the two texts differ although the
  // record is the same. Code that compares or stores text must stick to one route.
  EXPECT_EQ(json::compact_text(json::to_value(link)),
            R"({"dictionary":null,"kind":"entry","label":"Кот","link_id":"l1","target":"кот"})");
  // The dictionary key is missing here, and the result still equals a link whose dictionary is
  // unset.
  EXPECT_EQ(from_text<EntryLink>(R"({"link_id":"l1","kind":"entry","target":"кот","label":"Кот"})"),
            link);
  EXPECT_EQ(json::from_value<EntryLink>(json::to_value(link)), link);
  // Only dictionary may be absent or null; label must be a string but may be empty. A target is
  // not checked against its kind by these cases.
  expect_reads<EntryLink>({
      {R"({"link_id":"l","kind":{"entry":null},"target":"t","dictionary":"D","label":""})", kReads},
      {R"(["l","external","http://x",null,"x"])", kReads},
      {R"(["l","external","http://x",null])",
       "invalid length 4, expected struct EntryLink with 5 elements"},
      {R"({"link_id":"l","kind":"entry","target":"t"})", "missing field `label`"},
      {R"({"link_id":"l","kind":"entry","target":"t","label":null})",
       "invalid type: null, expected a string"},
      {R"({"link_id":"l","kind":"Entry","target":"t","label":"x"})",
       "unknown variant `Entry`, expected `entry` or `external`"},
      {R"({"link_id":"l","kind":0,"target":"t","label":"x"})",
       "invalid type: integer `0`, expected enum LinkKind"},
  });
  // Elements of one list may mix array and object forms. A bad second element fails the whole
  // list, with the message of that element.
  expect_reads<std::vector<EntryLink>>({
      {R"([["l","entry","t",null,"x"],{"link_id":"m","kind":"external","target":"u","label":"y"}])",
       kReads},
      {R"([["l","entry","t",null,"x"],{"link_id":"m","kind":"externe","target":"u","label":"y"}])",
       "unknown variant `externe`, expected `entry` or `external`"},
  });
}

// Must stay in step with kSampleText below. The HTML holds quotes and a line break to exercise
// escaping, the two zones cover a tag that is present and one that is absent, and the parent is
// left unset so that its null shows.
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

// Written in raw strings, so \" and \n stand here as the two-character JSON escapes and not as the
// characters themselves. The replacement tests search for exact pieces of this text; a change of
// wording or spacing here has to be carried over to them.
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
  // The sample has no parent, so the filled case needs its own round trip.
  child.parent_source_id = "s0";
  EXPECT_EQ(from_text<ImportedEntry>(to_compact(child)), child);
}

// kSampleText with `from` replaced by `to` (first occurrence).
std::string sample_with(std::string_view from, std::string_view to) {
  // Because only the first match changes, the searched piece must be long enough to pick out the
  // intended field: "kind" alone would hit the headword, not a zone.
  return testing::replaced_once(std::string(kSampleText), from, to);
}

// source_line takes the full unsigned 64-bit range: 18446744073709551615 reads, and one more is
// seen as floating point and refused. 12.0 and 1e1 are refused too, although their values are
// whole. White space after the record is accepted, but other trailing text is not. The parent may
// be missing or null, yet naming it twice is an error even when both are null.
TEST(ImportedEntryJsonTest, ReaderTable) {
  expect_reads<ImportedEntry>({
      {sample_with(R"("parent_source_id":null,)", ""), kReads},
      {sample_with(R"("parent_source_id":null)", R"("parent_source_id":"p")"), kReads},
      {sample_with(R"("source_line":12)", R"("source_line":18446744073709551615)"), kReads},
      {sample_with(R"("raw_headwords":["Кот"])", R"("raw_headwords":[])"), kReads},
      {sample_with(R"("source_id":"s1",)", R"("source_id":"s1","note":{"a":[1,{}]},)"), kReads},
      {std::string(kSampleText) + " \n", kReads},
      {std::string(kSampleText) + " x", kNotJson},
      {sample_with(R"("html":"<p>\"cat\"\n</p>",)", ""), "missing field `html`"},
      {sample_with(R"("source_fingerprint":"fp")", R"("x":"fp")"),
       "missing field `source_fingerprint`"},
      {sample_with(R"("source_line":12)", R"("source_line":12.0)"),
       "invalid type: floating point `12.0`, expected u64"},
      {sample_with(R"("source_line":12)", R"("source_line":"12")"),
       R"(invalid type: string "12", expected u64)"},
      {sample_with(R"("source_line":12)", R"("source_line":-1)"),
       "invalid value: integer `-1`, expected u64"},
      {sample_with(R"("source_line":12)", R"("source_line":1e1)"),
       "invalid type: floating point `10.0`, expected u64"},
      {sample_with(R"("source_line":12)", R"("source_line":18446744073709551616)"),
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {sample_with(R"("zones":[)", R"("zones":null,"z":[)"),
       "invalid type: null, expected a sequence"},
      {sample_with(R"("html":)", R"("html":"a","html":)"), "duplicate field `html`"},
      {sample_with(R"("parent_source_id":null)",
                   R"("parent_source_id":null,"parent_source_id":null)"),
       "duplicate field `parent_source_id`"},
      {sample_with(R"("display_headword":"Кот")", R"("display_headword":null)"),
       "invalid type: null, expected a string"},
      {sample_with(R"("kind":"comment")", R"("kind":"remark")"),
       "unknown variant `remark`, expected one of `definition`, `translation`, `example`, "
       "`comment`, `other`"},
  });
}

TEST(ImportedEntryJsonTest, RecordBodyTakesOnlyTheEntryKeys) {
  // Puts foreign keys, one of them an object, in front of the entry's own. They must be skipped
  // without disturbing the fields that follow.
  const std::string body = sample_with(
      R"({"source_id")", R"({"package_progress":{"completed":1,"total":2},"other":7,"source_id")");
  auto document = json::parse_document(body);
  ASSERT_TRUE(document);
  EXPECT_EQ(read_entry_from_record_body(document->root()), sample_entry());

  // In buffered content an enumeration also reads from {"name": {}}.
  auto buffered_kind =
      json::parse_document(sample_with(R"("kind":"comment")", R"("kind":{"comment":{}})"));
  ASSERT_TRUE(buffered_kind);
  // The headword table above refuses {"alternate":{}} when reading from text, so the two routes
  // differ on this form.
  EXPECT_TRUE(read_entry_from_record_body(buffered_kind->root()));

  // Both variants are well-formed JSON, so parsing has to succeed and the refusal must come from
  // the entry reader. The second shows that a repeated key is still noticed after parsing.
  for (const std::string& broken : {sample_with(R"(,"source_fingerprint":"fp")", ""),
                                    sample_with(R"("html":)", R"("html":"a","html":)")}) {
    auto parsed = json::parse_document(broken);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(read_entry_from_record_body(parsed->root())) << broken;
  }
  auto array = json::parse_document("[]");
  // Unlike EntryRef or EntryZone read from text, a record body here has no array form to fall back
  // on; an empty array gives a failure.
  EXPECT_FALSE(read_entry_from_record_body(array->root()));
}

}  // namespace
}  // namespace vorlane_model::entry
