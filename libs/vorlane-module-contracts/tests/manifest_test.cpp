/*
 * Tests how a module manifest is read from JSON and written back. The inputs come from
 * ManifestText, which edits raw member text, so the tests can produce repeated, escaped or missing
 * keys that a JSON library would not write. They cover defaults, the order in which errors are
 * reported, the positional array form, round trips, and strict parsing that refuses repeated keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "manifest_text.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_module_contracts::manifest {
namespace {

using vorlane_testing::expect_verdict;
using vorlane_testing::kNotJson;
using vorlane_testing::kReads;

using testing::ManifestText;
using vorlane_model::json::from_text;
using vorlane_model::json::from_value;
using vorlane_model::json::parse_value;
using vorlane_model::json::to_compact;

// The text leaves out description, dependencies, provides, permissions and source_filters, and
// reading must supply empty values for all five.
TEST(ManifestTest, RequiredKeysOnlyTakeDefaults) {
  auto manifest = from_text<ModuleManifestV1>(ManifestText::minimal_ui().text());
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->kind, ModuleKind::ui);
  EXPECT_FALSE(manifest->description);
  EXPECT_TRUE(manifest->dependencies.empty());
  EXPECT_TRUE(manifest->provides.empty());
  EXPECT_TRUE(manifest->permissions.empty());
  EXPECT_TRUE(manifest->source_filters.empty());
  // The archive hash is not part of the manifest, so the caller supplies it; id, version and
  // target come from the manifest itself.
  EXPECT_EQ(manifest->module_ref("h"),
            (ModuleRef{manifest->module_id, manifest->version, "any", "h"}));
}

// The rows fix which problem is reported first. With provenance and target both dropped, target is
// named, since it comes earlier in the field order. With target dropped and a bad version present,
// the version is reported, because values are checked as they are read and missing fields only
// afterwards.
TEST(ManifestTest, ReadingRules) {
  // The editing methods change the object they are called on, so each row needs its own fresh
  // copy.
  auto base = [] { return ManifestText::minimal_ui(); };
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // empty: accepted
  } cases[] = {
      {"null description", base().set("description", "null").text(), ""},
      {"unknown keys repeated", base().add("x", "[{}]").add("x", "null").text(), ""},
      {"escaped known key", base().drop("kind").add("\\u006bind", R"("ui")").text(), ""},
      {"kind twice", base().add("kind", R"("ui")").text(), "duplicate field `kind`"},
      {"Kind only", base().drop("kind").add("Kind", R"("ui")").text(), "missing field `kind`"},
      {"first missing in order", base().drop("provenance").drop("target").text(),
       "missing field `target`"},
      {"bad value before missing", base().drop("target").set("version", R"("1.2")").text(),
       "version number"},
      {"kind UI", base().set("kind", R"("UI")").text(), "unknown variant `UI`"},
      {"kind unit object", base().set("kind", R"({"worker":null})").text(), ""},
      {"kind object with number", base().set("kind", R"({"worker":1})").text(), "invalid type"},
      {"manifest_version 2", base().set("manifest_version", "2").text(), ""},
      {"manifest_version 1.0", base().set("manifest_version", "1.0").text(), "invalid type"},
      {"manifest_version -1", base().set("manifest_version", "-1").text(), "invalid value"},
      {"manifest_version 2^32", base().set("manifest_version", "4294967296").text(),
       "invalid value"},
      {"manifest_version string", base().set("manifest_version", R"("1")").text(), "invalid type"},
      {"null dependencies", base().set("dependencies", "null").text(), "invalid type"},
      {"null provides", base().set("provides", "null").text(), "invalid type"},
      {"null source_filters", base().set("source_filters", "null").text(), "invalid type"},
      {"null target", base().set("target", "null").text(), "invalid type"},
      {"one-segment id", base().set("module_id", R"("reader")").text(), "invalid_module_id"},
      {"upper-case dependency", base().set("dependencies", R"({"ru.X":"^1"})").text(),
       "invalid_module_id"},
      {"min_core_version two numbers",
       base().set("requires", R"({"host_api":"^1","min_core_version":"0.4"})").text(),
       "version number"},
      {"host_api no range", base().set("requires", R"({"host_api":"word"})").text(), ""},
      {"largest file size",
       base().set("files", R"([["payload/a",18446744073709551615,"x",true]])").text(), ""},
      {"negative file size", base().set("files", R"([["payload/a",-1,"x",true]])").text(),
       "invalid value"},
      {"byte-order mark", "\xEF\xBB\xBF" + base().text(), "expected value"},
      {"trailing white space", base().text() + " \r\n\t", ""},
      {"trailing byte", base().text() + " x", "parse error"},
      {"not an object", "\"module\"", "struct ModuleManifestV1"},
  };
  for (const auto& c : cases) {
    auto read = from_text<ModuleManifestV1>(c.text);
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(read) << c.name << ": " << read.error().message;
      continue;
    }
    ASSERT_FALSE(read) << c.name;
    // Looks for a fragment, not the full message, so the rows hold just the telling part and
    // tolerate added context such as a position.
    EXPECT_NE(read.error().message.find(c.error), std::string::npos)
        << c.name << " -> " << read.error().message;
  }
}

TEST(ManifestTest, DependencyGivenTwiceKeepsTheLater) {
  // Three entries give two keys. The map is ordered, so "ru.a.b" comes first although it was
  // written second, and "ru.b.c" ends up with "^2", its later value.
  auto manifest = from_text<ModuleManifestV1>(
      ManifestText::minimal_ui()
          .set("dependencies", R"({"ru.b.c":"^1","ru.a.b":"*","ru.b.c":"^2"})")
          .text());
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->dependencies.size(), 2U);
  EXPECT_EQ(manifest->dependencies.begin()->first.str(), "ru.a.b");
  EXPECT_EQ(manifest->dependencies.rbegin()->second, "^2");
}

TEST(ManifestTest, PositionalForm) {
  // Fourteen values in field order, with null in the sixth place for the description. Unlike in
  // the object form, optional fields cannot be skipped here.
  const std::string values =
      R"(1,"ru.a.b","1.0.0","worker","t",null,{"host_api":"1"},{},[],[],[],"payload/x",[],)"
      R"({"git_sha":"","lockfiles":{},"toolchains":{},"sdk":"0.1.0"})";
  // The second row cuts the text at the start of the provenance object, leaving 13 values; the
  // third appends one, making 15. Both lengths must be refused.
  struct Case {
    std::string text;
    std::string_view error;
  } cases[] = {
      {"[" + values + "]", kReads},
      {"[" + values.substr(0, values.rfind(",{\"git_sha\"")) + "]",
       "invalid length 13, expected struct ModuleManifestV1 with 14 elements"},  // 13
      {"[" + values + ",1]",
       "invalid length 15, expected struct ModuleManifestV1 with 14 elements"},  // 15
  };
  for (const auto& c : cases) {
    expect_verdict(from_text<ModuleManifestV1>(c.text), c.error, c.text);
  }
}

TEST(ManifestTest, WritingAndEquality) {
  auto plain = from_text<ModuleManifestV1>(ManifestText::minimal_ui().text());
  ASSERT_TRUE(plain);
  const std::string plain_text = to_compact(*plain);
  // After "target" comes "requires" directly, and after "permissions" comes "entrypoint": an
  // absent description and an empty filter list are not written. Empty dependencies, provides and
  // permissions are.
  EXPECT_TRUE(plain_text.starts_with(
      R"({"manifest_version":1,"module_id":"ru.brindlow.reader","version":"1.4.0","kind":"ui",)"
      R"("target":"any","requires":{"host_api":"^1.0","ui_sdk":"^1"},"dependencies":{},)"
      R"("provides":[],"permissions":[],"entrypoint":)"))
      << plain_text;
  EXPECT_EQ(from_text<ModuleManifestV1>(plain_text), plain);

  auto full = from_text<ModuleManifestV1>(
      ManifestText::minimal_ui()
          .set("description", R"("Чтение\n")")
          .set("source_filters", R"([{"label":"DSL","extensions":["dsl"],"primary":true}])")
          .text());
  ASSERT_TRUE(full);
  auto value = parse_value(to_compact(*full));
  ASSERT_TRUE(value);
  // Twelve keys are written for the plain manifest; the description and the filters add the other
  // two.
  EXPECT_EQ(value->size(), 14U);
  EXPECT_EQ(from_text<ModuleManifestV1>(to_compact(*full)), full);

  // A null description and an empty filter list equal their absence.
  EXPECT_EQ(
      from_text<ModuleManifestV1>(
          ManifestText::minimal_ui().set("description", "null").set("source_filters", "[]").text()),
      plain);
  auto empty_description =
      from_text<ModuleManifestV1>(ManifestText::minimal_ui().set("description", R"("")").text());
  // An empty string is a description in its own right and is written out, unlike null, which
  // counts as absent.
  ASSERT_TRUE(empty_description);
  EXPECT_NE(to_compact(*empty_description).find(R"("description":"")"), std::string::npos);
}

// The repeated key "x" is unknown to the manifest, so the ordinary reader skips both copies. The
// strict parser works on raw JSON without knowing the fields, and therefore refuses it.
TEST(ManifestTest, StrictPackageParseRefusesAnyRepeatedKey) {
  vorlane_model::json::ParseOptions strict;
  strict.refuse_any_repeated_key = true;
  const auto text = ManifestText::minimal_ui().add("x", "1").add("x", "2").text();
  EXPECT_TRUE(from_text<ModuleManifestV1>(text));
  EXPECT_FALSE(parse_value(text, strict));
  // Shows the two-step path: a strict parse into a value first, then reading the manifest from
  // that value. A repeated key has to be caught in the first step, since a JSON value holds each
  // key once.
  auto value = parse_value(ManifestText::minimal_ui().text(), strict);
  ASSERT_TRUE(value);
  EXPECT_TRUE(from_value<ModuleManifestV1>(*value));
}

}  // namespace
}  // namespace vorlane_module_contracts::manifest
