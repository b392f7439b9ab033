/*
 * Checks how the manifest records are read from JSON text and written back as compact text.
 * Reading rules go through expect_read, which compares a fragment of the error message, while
 * tests that care about values or the written form call from_text and to_compact themselves. The
 * fixtures nest: kRef is spliced into entry_text, and both are spliced into the larger catalog,
 * binding and plan texts, so an edit to either reaches many expected strings. Those strings fix
 * member order, the treatment of nulls, and what happens to repeated or unknown members.
 */
#include <gtest/gtest.h>

#include <string>

#include "manifest_text.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/import_binding.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"
#include "vorlane_module_contracts/manifest/module_operation_records.hpp"
#include "vorlane_module_contracts/manifest/module_operation_state.hpp"
#include "vorlane_module_contracts/manifest/update_plan.hpp"
#include "vorlane_module_contracts/manifest/update_request.hpp"

namespace vorlane_module_contracts::manifest {
namespace {

using testing::ManifestText;
using vorlane_model::json::from_text;
using vorlane_model::json::from_value;
using vorlane_model::json::parse_value;
using vorlane_model::json::to_compact;

// Reads `text` as T; an empty `error` expects success, else a failure whose
// message contains it.
template <class T>
void expect_read(const std::string& text, std::string_view error) {
  // Only the fragment is compared, so a table row can name the part of the message that matters
  // and leave out details such as the position.
  auto read = from_text<T>(text);
  if (error.empty()) {
    // The streamed part is evaluated only when the check fails, so error() is not touched on a
    // successful read.
    EXPECT_TRUE(read) << text << " -> " << read.error().message;
    return;
  }
  // A failed ASSERT returns from this helper and not from the calling test, so the remaining rows
  // of a table still run.
  ASSERT_FALSE(read) << text;
  EXPECT_NE(read.error().message.find(error), std::string::npos)
      << text << " -> " << read.error().message;
}

// The members stand in the order the writer uses for a reference inside a plan. UpdatePlanTest
// compares whole strings that contain this text, so reordering it would break that test.
const std::string kRef = R"({"id":"ru.a.b","version":"1.0.0","target":"any","archive_sha256":"h"})";

TEST(ManifestPartsTest, Requirements) {
  // Members given as null read as absent and are then left out on writing, so three members go in
  // and one comes out.
  auto alone =
      from_text<ModuleRequirements>(R"({"host_api":"^1","ui_sdk":null,"worker_protocol":null})");
  ASSERT_TRUE(alone);
  EXPECT_EQ(to_compact(*alone), R"({"host_api":"^1"})");
  // A record may also be given as an array of its values in member order. The empty string at the
  // second place is a present value and must not be turned into an absent one.
  auto empty_sdk = from_text<ModuleRequirements>(R"(["*",""])");
  ASSERT_TRUE(empty_sdk);
  EXPECT_EQ(empty_sdk->ui_sdk, "");
  // In the array form the trailing values may be left out: one is enough, six fill the record and
  // a seventh is refused. In the object form, host_api is required, a repeated known member is an
  // error and an unknown one is skipped with all it contains. 4294967296 is 2^32, one more than a
  // 32-bit unsigned field can hold, hence a value error and not a type error.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"(["^1"])", ""},
      {R"(["^1",null,1,1,1,"1.0.0"])", ""},
      {R"(["^1",null,1,1,1,"1.0.0",1])", "invalid length 7"},
      {"[]", "invalid length 0"},
      {R"({"ui_sdk":"^1"})", "missing field `host_api`"},
      {R"({"host_api":"^1","host_api":"^1"})", "duplicate field `host_api`"},
      {R"({"host_api":"^1","export_contract":4294967296})", "invalid value"},
      {R"({"host_api":"^1","x":{"y":null}})", ""},
  };
  for (const auto& c : cases) expect_read<ModuleRequirements>(c.text, c.error);
}

TEST(ManifestPartsTest, FiltersFilesAndProvenance) {
  // This record has no optional tail, so its array form needs exactly three values: both two and
  // four are refused.
  expect_read<SourceFilter>(R"(["DSL",["dsl"],true])", "");
  expect_read<SourceFilter>(R"(["DSL",["dsl"]])", "invalid length 2");
  expect_read<SourceFilter>(R"(["DSL",["dsl"],true,1])", "invalid length 4");
  expect_read<SourceFilter>(R"({"label":"","extensions":[],"primary":false})", "");
  // 1e3 equals a whole number but is written as a floating-point literal, and the byte count does
  // not accept that form.
  expect_read<ModuleFile>(R"({"path":"x","bytes":1e3,"sha256":"z","executable":true})",
                          "invalid type");
  expect_read<ModuleFile>(R"({"path":"x","bytes":"3","sha256":"z","executable":true})",
                          "invalid type");
  // Keys of a map follow other rules than members of a record: the repeated "b" is no error and
  // its last value, 3, wins. Writing sorts the keys, so "a" comes out before "b", and the unknown
  // member x is gone.
  auto provenance = from_text<BuildProvenance>(
      R"({"git_sha":"g","lockfiles":{"b":"1","a":"2","b":"3"},"toolchains":{},"sdk":"1.0.0","x":1})");
  ASSERT_TRUE(provenance);
  EXPECT_EQ(to_compact(*provenance),
            R"({"git_sha":"g","lockfiles":{"a":"2","b":"3"},"toolchains":{},"sdk":"1.0.0"})");
}

// The tail is pasted in just before the closing brace, so it must begin with a comma. Tests pass
// their own tail to alter or drop the members that follow the manifest.
std::string entry_text(
    const std::string& tail = R"(,"archive_bytes":10,"url":"https://x/y.vlmod")") {
  return R"({"module_ref":)" + kRef + R"(,"manifest":)" + ManifestText::minimal_ui().text() + tail +
         "}";
}

TEST(CatalogEntryTest, RoundTripAndReadingRules) {
  // The unknown member x sits between known ones, which shows that skipping it does not disturb
  // what comes after. It must also be missing from the written text.
  auto entry = from_text<CatalogEntry>(entry_text(R"(,"x":[1],"archive_bytes":10,"url":"u")"));
  ASSERT_TRUE(entry);
  const auto text = to_compact(*entry);
  EXPECT_TRUE(text.starts_with(R"({"module_ref":{"id")")) << text;
  EXPECT_TRUE(text.ends_with(R"("archive_bytes":10,"url":"u"})")) << text;
  // Compares whole records, so a member lost in writing would show up here even though the two
  // checks above look only at the ends of the text.
  EXPECT_EQ(from_text<CatalogEntry>(text), entry);

  expect_read<CatalogEntry>(entry_text(R"(,"archive_bytes":0,"url":"")"), "");
  // The two messages separate kinds of failure. -1 is an integer outside the range and gives a
  // value error, while 1.5 gives a type error. 18446744073709551616 is 2^64, one past the largest
  // 64-bit unsigned number, and is reported like 1.5, not like -1.
  expect_read<CatalogEntry>(entry_text(R"(,"archive_bytes":-1,"url":"u")"), "invalid value");
  expect_read<CatalogEntry>(entry_text(R"(,"archive_bytes":1.5,"url":"u")"), "invalid type");
  expect_read<CatalogEntry>(entry_text(R"(,"archive_bytes":18446744073709551616,"url":"u")"),
                            "invalid type");
  expect_read<CatalogEntry>(entry_text(R"(,"archive_bytes":1)"), "missing field `url`");
  // Both module_ref and url are absent here, and the error names module_ref.
  expect_read<CatalogEntry>(
      R"({"manifest":)" + ManifestText::minimal_ui().text() + R"(,"archive_bytes":1})",
      "missing field `module_ref`");
  expect_read<CatalogEntry>("1", "struct CatalogEntry");
}

TEST(CatalogSnapshotTest, ReadingRules) {
  const auto good = entry_text();
  // The search finds the first "ru.a.b", which lies in module_ref because that member is written
  // first. The replacement has the same length, and its capital A makes the ID invalid.
  const auto bad = entry_text().replace(entry_text().find("ru.a.b"), 6, "ru.A.b");
  expect_read<ModuleCatalogSnapshot>(R"({"revision":0,"entries":[]})", "");
  // The bad entry stands third of five. One such entry fails the whole snapshot with the entry's
  // own message; the good ones around it are not returned as a shorter list.
  expect_read<ModuleCatalogSnapshot>(R"({"revision":3,"entries":[)" + good + "," + good + "," +
                                         bad + "," + good + "," + good + "]}",
                                     "invalid_module_id: Некорректный ID модуля");
  // The first object is complete and valid, but a second value after it makes the whole text
  // unreadable.
  expect_read<ModuleCatalogSnapshot>(R"({"revision":0,"entries":[]} {})", "parse error");
  expect_read<ModuleCatalogSnapshot>(R"({"revision":0,"entries":{}})", "invalid type");
  expect_read<ModuleCatalogSnapshot>(R"({"revision":"0","entries":[]})", "invalid type");
  expect_read<ModuleCatalogSnapshot>(R"({"revision":0,"revision":0,"entries":[]})",
                                     "duplicate field `revision`");
  expect_read<ModuleCatalogSnapshot>(R"({"entries":[]})", "missing field `revision`");
  expect_read<ModuleCatalogSnapshot>(R"([5,[]])", "");
}

TEST(ImportBindingTest, WrittenAsSortedValue) {
  auto ref = from_text<ModuleRef>(kRef);
  ASSERT_TRUE(ref);
  // A binding is written with its keys sorted at both levels. The nested reference therefore
  // starts with archive_sha256, unlike kRef, which starts with id.
  const ImportBinding module{ImportBinding::Module{*ref, 1, 1}};
  EXPECT_EQ(to_compact(module),
            R"({"binding_kind":"module","import_contract":1,"module_ref":{"archive_sha256":"h",)"
            R"("id":"ru.a.b","target":"any","version":"1.0.0"},"worker_protocol":1})");
  EXPECT_EQ(to_compact(ImportBinding::legacy_dsl()),
            R"({"binding_kind":"legacy_builtin","capability_id":"builtin.import.dsl",)"
            R"("capability_version":"0.1.0","import_contract":1})");
  EXPECT_EQ(from_text<ImportBinding>(to_compact(module)), module);
  EXPECT_EQ(from_text<ImportBinding>(to_compact(ImportBinding::legacy_dsl())),
            ImportBinding::legacy_dsl());
  EXPECT_EQ(to_compact(std::optional<ImportBinding>()), "null");
  // Two checks are needed: the read itself must succeed, and the optional it delivers must be
  // empty. Null is a valid text for "no binding", not an error.
  auto none = from_text<std::optional<ImportBinding>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(ImportBindingTest, ReadingRules) {
  // The capability version is kept as plain text here, so a string that is no version at all still
  // reads.
  const std::string legacy_fields =
      R"("capability_id":"c","capability_version":"not a version","import_contract":1)";
  // binding_kind selects the alternative and may stand anywhere in the object, even last. Members
  // that the chosen alternative does not know, such as module_ref for a legacy binding, are
  // skipped. In the array form the tag is the first value, which is why an empty array reports a
  // missing tag and not a wrong length.
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {R"({"import_contract":1,"module_ref":)" + kRef +
           R"(,"worker_protocol":1,"binding_kind":"module"})",
       ""},
      {"{" + legacy_fields + R"(,"binding_kind":"module","binding_kind":"legacy_builtin"})", ""},
      {"{" + legacy_fields + R"(,"module_ref":)" + kRef + R"(,"binding_kind":"legacy_builtin"})",
       ""},
      {"{" + legacy_fields + R"(,"binding_kind":"Module"})", "unknown variant `Module`"},
      {"{" + legacy_fields + R"(,"binding_kind":1})", "invalid type"},
      {"{" + legacy_fields + "}", "missing field `binding_kind`"},
      {R"({"binding_kind":"module","import_contract":1,"module_ref":)" + kRef + "}",
       "missing field `worker_protocol`"},
      {R"({"binding_kind":"module","import_contract":1,"worker_protocol":4294967296,"module_ref":)" +
           kRef + "}",
       "invalid value"},
      {R"({"binding_kind":"module","import_contract":1,"worker_protocol":-1,"module_ref":)" + kRef +
           "}",
       "invalid value"},
      {R"({"binding_kind":"module","import_contract":1,"worker_protocol":1.5,"module_ref":)" +
           kRef + "}",
       "invalid type"},
      {R"(["legacy_builtin","c","v",1])", ""},
      {R"(["legacy_builtin","c","v"])", "invalid length"},
      {"[]", "missing field `binding_kind`"},
      {R"("module")", "internally tagged enum ImportBinding"},
  };
  for (const auto& c : cases) expect_read<ImportBinding>(c.text, c.error);
  // The table shows only that a repeated tag is readable; this shows which one counts. The last
  // tag wins, so the text yields a legacy binding although "module" came first.
  auto repeated = from_text<ImportBinding>(
      "{" + legacy_fields + R"(,"binding_kind":"module","binding_kind":"legacy_builtin"})");
  ASSERT_TRUE(repeated);
  EXPECT_TRUE(std::holds_alternative<ImportBinding::LegacyBuiltin>(repeated->variant));
}

TEST(UpdateRequestTest, ReadingRules) {
  // Only module_id is required in the object form: a missing version stays empty and a missing
  // allow_prerelease becomes false.
  auto only_id = from_text<UpdateRequest>(R"({"module_id":"ru.a.b","x":1})");
  ASSERT_TRUE(only_id);
  EXPECT_FALSE(only_id->version);
  EXPECT_FALSE(only_id->allow_prerelease);
  expect_read<UpdateRequest>(R"({"module_id":"ru.a.b","version":null})", "");
  // The version is parsed while reading, and "1.2" lacks the patch number.
  expect_read<UpdateRequest>(R"({"module_id":"ru.a.b","version":"1.2"})", "version number");
  expect_read<UpdateRequest>(R"({"module_id":"ru.a.b","allow_prerelease":"true"})", "invalid type");
  expect_read<UpdateRequest>(R"({"version":"1.2.0"})", "missing field `module_id`");
  expect_read<UpdateRequest>(R"(["ru.a.b","1.2.0"])", "");
  expect_read<UpdateRequest>(R"(["ru.a.b","1.2.0",true])", "");
  // The array form is stricter than the object form. The last value may be left out, but the
  // version must hold its place, if only as null, so one value is too few.
  expect_read<UpdateRequest>(R"(["ru.a.b"])", "invalid length 1");
  expect_read<UpdateRequest>(R"(["ru.a.b",null,true,1])", "invalid length 4");
}

TEST(UpdatePlanTest, CanonicalTextAndReadingRules) {
  // The catalog entry is read and written once before it is pasted in. The final comparison is
  // between whole strings, so each part must already be in the written form.
  const std::string canonical =
      R"({"base_revision":4,"catalog_revision":9,"previous":{},"next":{"ru.a.b":)" + kRef +
      R"(},"downloads":[)" + to_compact(*from_text<CatalogEntry>(entry_text())) +
      R"(],"reused":[)" + kRef + R"(],"download_bytes":10})";
  auto plan = from_text<UpdatePlan>(canonical);
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(to_compact(*plan), canonical);

  // Members may arrive in any order, but writing puts them back in the fixed order and drops the
  // unknown x.
  auto reordered =
      from_text<UpdatePlan>(R"({"x":0,"download_bytes":0,"reused":[],"downloads":[],)"
                            R"("next":{},"previous":{},"catalog_revision":0,"base_revision":1})");
  ASSERT_TRUE(reordered);
  EXPECT_EQ(to_compact(*reordered),
            R"({"base_revision":1,"catalog_revision":0,"previous":{},"next":{},"downloads":[],)"
            R"("reused":[],"download_bytes":0})");
  expect_read<UpdatePlan>(R"({"base_revision":1,"catalog_revision":0,"previous":{},"next":{},)"
                          R"("downloads":[],"download_bytes":0})",
                          "missing field `reused`");
  expect_read<UpdatePlan>(
      R"({"base_revision":1,"base_revision":1,"catalog_revision":0,"previous":{},)"
      R"("next":{},"downloads":[],"reused":[],"download_bytes":0})",
      "duplicate field `base_revision`");
  expect_read<UpdatePlan>(R"([1,0,{},{},[],[],0])", "");
}

TEST(ModuleOperationStateTest, NamesAreTheStoredForm) {
  // Covers the values 0 to 11. The bound is written by hand, so a state added after them is not
  // tested until it is raised. The newline shows that trailing white space is accepted.
  for (std::size_t i = 0; i < 12; ++i) {
    const auto state = static_cast<ModuleOperationState>(i);
    const auto text = to_compact(state);
    EXPECT_EQ(from_text<ModuleOperationState>(text + "\n"), state) << text;
  }
  EXPECT_EQ(to_compact(ModuleOperationState::rolled_back), R"("rolled_back")");
  // The size includes the two quotes: 11 characters plus 2 make 13, and "ready" gives 5 plus 2.
  EXPECT_EQ(to_compact(ModuleOperationState::rolled_back).size(), 13U);
  EXPECT_EQ(to_compact(ModuleOperationState::ready).size(), 7U);
  // A state may also be given as an object with the name as its key and null as its value.
  EXPECT_EQ(from_text<ModuleOperationState>(R"({"ready":null})"), ModuleOperationState::ready);
  expect_read<ModuleOperationState>(R"("Ready")",
                                    "unknown variant `Ready`, expected one of `planned`");
  expect_read<ModuleOperationState>(R"("rolled-back")", "unknown variant");
  expect_read<ModuleOperationState>("7", "invalid type");
  // An operation that is still rolling back has not ended, and neither has a committed one;
  // rolled_back and cancelled do end it.
  EXPECT_FALSE(ends_operation(*from_text<ModuleOperationState>(R"("rolling_back")")));
  EXPECT_TRUE(ends_operation(ModuleOperationState::rolled_back));
  EXPECT_TRUE(ends_operation(ModuleOperationState::cancelled));
  EXPECT_FALSE(ends_operation(ModuleOperationState::committed));
}

TEST(ModuleOperationRecordsTest, WrittenWithEveryKey) {
  // The missing error is written as null. This record keeps the key, whereas ModuleRequirements
  // leaves empty members out.
  ModuleOperationSnapshot snapshot{"op", ModuleOperationState::downloading, 3, 5, 9, std::nullopt};
  EXPECT_EQ(to_compact(snapshot),
            R"({"operation_id":"op","state":"downloading","revision":3,"completed_bytes":5,)"
            R"("total_bytes":9,"error":null})");
  snapshot.state = ModuleOperationState::cancelled;
  // The nested error follows the same rule: job_id and details were not given, yet they appear as
  // null.
  snapshot.error = vorlane_model::error::AppError("cancelled", "Операция отменена");
  EXPECT_TRUE(to_compact(snapshot).ends_with(
      R"("error":{"code":"cancelled","message":"Операция отменена","retryable":false,)"
      R"("job_id":null,"details":null}})"));
  EXPECT_EQ(to_compact(ActivationReceipt{"op", 7}), R"({"operation_id":"op","revision":7})");
}

}  // namespace
}  // namespace vorlane_module_contracts::manifest
