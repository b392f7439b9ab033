/*
 * Pins down what the strict JSON parser accepts, what it refuses, and which of two messages a
 * refusal carries. Text has to pass the syntax rules first and is then fitted to the wanted
 * record: a fault in the text gives kSyntaxMessage, a well-formed value that doesn't fit gives
 * kContractMessage. Parsing into Value tries the syntax rules without a record, while the catalog
 * and manifest types bring in the second step. The larger groups of inputs are tables of named
 * rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest_text.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_modules/json/parse.hpp"

namespace vorlane_modules::json {
namespace {

using vorlane_model::json::Value;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::testing::ManifestText;

// The innermost array is empty, so depth is exactly the number of levels: 2 gives [[]].
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

struct Case {
  const char* name;
  std::string text;
};

// ASSERT_FALSE returns from this helper alone, so error() isn't read on a success and the caller's
// loop still goes on to its next row.
void expect_refused(const vorlane_model::error::Result<Value>& result, const char* message) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "module_json_invalid");
  EXPECT_EQ(result.error().message, message);
  EXPECT_FALSE(result.error().retryable);
  EXPECT_FALSE(result.error().job_id);
  EXPECT_TRUE(result.error().details.is_null());
}

TEST(StrictJsonTest, RefusesEverySyntaxFaultWithTheSyntaxText) {
  const std::vector<Case> cases = {
      {"empty input", ""},
      {"white space only", " \n"},
      {"repeated top key", R"({"revision":1,"revision":2})"},
      {"repeated nested key", R"({"a":[{"b":{"c":1,"c":1}}]})"},
      {"repeat through an escape", R"({"revision":1,"r\u0065vision":2})"},
      {"number too large for a double", "1e400"},
      {"negative overflow", "-1e400"},
      {"128 nested arrays", nested_arrays(128)},
      {"128 nested objects", std::string(R"({"a":)") + nested_arrays(127) + "}"},
      {"second value", "{} {}"},
      {"stray character", "[1]x"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"comment", "{} // c"},
      {"trailing comma", "[1,]"},
      {"leading zero", "01"},
      {"leading plus", "+1"},
      {"no digits after the point", "1."},
      {"unescaped control character", "\"a\x01\""},
      {"lone surrogate escape", R"("\ud800")"},
      {"invalid UTF-8", "\"\xC3\x28\""},
      {"form feed as white space", "\f[]"},
      {"unquoted key", "{a:1}"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    expect_refused(parse<Value>(row.text), kSyntaxMessage);
  }
}

TEST(StrictJsonTest, AcceptsWhatTheRulesAllow) {
  // Several rows sit just inside a limit that the refusals cross: 127 levels against 128, and one
  // key in two sibling objects against the same key twice in one.
  const std::vector<Case> cases = {
      {"127 nested arrays", nested_arrays(127)},
      {"one key in two objects", R"([{"path":"a"},{"path":"b"}])"},
      {"line feed after the value", "{}\n"},
      {"bare number", "5"},
      {"bare string", R"("text")"},
      {"largest u64", "18446744073709551615"},
      {"escaped NUL in a string", R"("a\u0000b")"},
      {"surrogate pair", R"("\ud83d\ude00")"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(parse<Value>(row.text));
  }
}

TEST(StrictJsonTest, NumbersKeepTheirKind) {
  // The first number is 2^64-1 and the second -2^63, the ends of the 64-bit ranges. The third is
  // 2^64, one too large for an unsigned integer, and becomes a float instead of being refused.
  auto value = parse<Value>("[18446744073709551615,-9223372036854775808,18446744073709551616,1.5]");
  ASSERT_TRUE(value);
  EXPECT_TRUE((*value)[0].is_number_unsigned());
  EXPECT_TRUE((*value)[1].is_number_integer() && !(*value)[1].is_number_unsigned());
  EXPECT_TRUE((*value)[2].is_number_float());
  EXPECT_TRUE((*value)[3].is_number_float());
}

// The revision is pasted in without quotes, so the caller chooses its JSON kind: 3 makes a number,
// "3" with its own quotes makes a string.
std::string catalog(const std::string& revision) {
  return R"({"revision":)" + revision + R"(,"entries":[]})";
}

TEST(StrictJsonTest, ReadsRecordsThroughTheirFieldTables) {
  auto snapshot = parse<ModuleCatalogSnapshot>(catalog("3"));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->revision, 3U);
  // A field the record doesn't know is passed over, even when it holds an object.
  EXPECT_TRUE(parse<ModuleCatalogSnapshot>(R"({"revision":3,"entries":[],"extra":{"x":1}})"));

  auto manifest = parse<ModuleManifestV1>(ManifestText::minimal_ui().add("unknown", "1").text());
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->entrypoint, "payload/panel.js");
}

TEST(StrictJsonTest, RefusesRecordMismatchesWithTheContractText) {
  // Both 3.0 and 3e0 equal 3 but are refused for the way they are written. The positional row has
  // three items where [7,[]] is enough for the whole record.
  const std::vector<Case> cases = {
      {"revision as 3.0", catalog("3.0")},           {"revision as 3e0", catalog("3e0")},
      {"negative revision", catalog("-1")},          {"revision as text", catalog(R"("3")")},
      {"entries missing", R"({"revision":3})"},      {"array where the record is wanted", "[]"},
      {"too many positional values", R"([3,[],1])"}, {"bare number", "3"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto result = parse<ModuleCatalogSnapshot>(row.text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "module_json_invalid");
    EXPECT_EQ(result.error().message, kContractMessage);
  }
  // The value is a proper JSON string, so the syntax step lets it through; it breaks the rules for
  // an id and gets the same message as a field of the wrong type.
  auto bad_id =
      parse<ModuleManifestV1>(ManifestText::minimal_ui().set("module_id", R"("Not An Id")").text());
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error().message, kContractMessage);
}

TEST(StrictJsonTest, PositionalRecordFormIsRead) {
  // Items fill the fields by position: 7 becomes the revision and [] the entries.
  auto snapshot = parse<ModuleCatalogSnapshot>("[7,[]]");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->revision, 7U);
}

TEST(StrictJsonTest, SyntaxIsCheckedBeforeTheRecord) {
  // The target is a record, yet the repeated key is reported as a syntax fault, not as a mismatch
  // with the record.
  auto repeated =
      parse<ModuleManifestV1>(ManifestText::minimal_ui().add("x", "1").add("x", "2").text());
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().message, kSyntaxMessage);
}

}  // namespace
}  // namespace vorlane_modules::json
