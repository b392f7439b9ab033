/*
 * Tests module ids, the references that combine an id with version, target and archive hash, and
 * sets of such references keyed by id. The ids are checked against their grammar, the references
 * for a total order and for their JSON forms, and the sets for key checking and sorted output.
 * Most reading failures are compared with the complete error message, so a change of wording in
 * the reader shows up here.
 */
#include "vorlane_module_contracts/manifest/module_ref.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/manifest/module_set.hpp"

namespace vorlane_module_contracts::manifest {
namespace {

using vorlane_model::json::from_text;
using vorlane_model::json::from_value;
using vorlane_model::json::parse_value;
using vorlane_model::json::to_compact;
using vorlane_model::json::to_pretty;
using vorlane_model::json::to_value;

// The code and message joined as text; JSON reading errors caused by a bad id carry exactly this
// string.
constexpr const char* kIdError = "invalid_module_id: Некорректный ID модуля";
const std::string kHash(64, 'a');

// Takes a version and id that must be valid, since value() is called on both without a check.
ModuleRef ref(std::string_view id, std::string_view version, std::string target = "any",
              std::string hash = kHash) {
  return ModuleRef{ModuleId::from_str(id).value(), semver::Version::parse(version).value(),
                   std::move(target), std::move(hash)};
}

// The accepted rows show the limits: at least two segments, 128 bytes at most, and digits or
// hyphens, even doubled or trailing, after a segment's first letter. The refused rows cover empty
// segments, a digit or hyphen at the start, upper case, underscores, spaces and letters outside
// ASCII.
TEST(ModuleIdTest, Grammar) {
  // "ab.cd...": segments of 9 letters and a dot, cut to the length wanted.
  auto of_length = [](std::size_t length) {
    std::string text;
    while (text.size() < length) text += "abcdefghi.";
    // For 128 the loop stops at 130 bytes, and the cut leaves twelve full groups of ten plus
    // "abcdefgh".
    text.resize(length);
    // A length such as 20 would end on the dot, an empty last segment, and fail for a reason other
    // than its length.
    if (text.back() == '.') text.back() = 'z';
    return text;
  };
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {of_length(128), true},
      {of_length(129), false},
      {"ru.brindlow.import.mdx", true},
      {"a.b", true},
      {"ru.x9-", true},
      {"ru.x--y", true},
      {"", false},
      {"ru", false},
      {"ru..x", false},
      {".ru.x", false},
      {"ru.x.", false},
      {"ru.1x", false},
      {"ru.-x", false},
      {"Ru.x", false},
      {"ru.xY", false},
      {"ru.x_y", false},
      {"ru.x y", false},
      {"ru.\xd0\xb6", false},
  };
  for (const auto& c : cases) {
    auto id = ModuleId::from_str(c.text);
    ASSERT_EQ(id.has_value(), c.ok) << c.text;
    // An accepted id must come back unchanged, which rules out any trimming or case folding.
    if (id) {
      EXPECT_EQ(id->str(), c.text);
    } else {
      EXPECT_EQ(id.error().text(), kIdError);
      EXPECT_FALSE(id.error().retryable);
    }
  }
}

TEST(ModuleRefTest, TotalOrderAndEquality) {
  // Listed from least to greatest, each neighbour differing in what decides the order. The id
  // outranks the version, so a.b 2.0.0 precedes a.b.c 1.0.0. A pre-release comes before its
  // release, and build metadata counts too, with "+1" before "+01". The target outranks the hash:
  // "any" with a hash of "a"s precedes the Linux target with zeros. Hashes compare by byte, so
  // '0', 'A', 'a'.
  const std::vector<ModuleRef> ascending = {
      ref("a.b", "2.0.0"),
      ref("a.b.c", "1.0.0"),
      ref("a.c", "0.1.0-rc.1"),
      ref("a.c", "0.1.0"),
      ref("a.c", "0.1.0+1"),
      ref("a.c", "0.1.0+01"),
      ref("a.c", "0.1.0+01", "x86_64-unknown-linux-gnu", std::string(64, '0')),
      ref("a.c", "0.1.0+01", "x86_64-unknown-linux-gnu", std::string(64, 'A')),
      ref("a.c", "0.1.0+01", "x86_64-unknown-linux-gnu", std::string(64, 'a')),
  };
  // Compares all 81 pairs with the order of their indexes, so both directions and each element
  // against itself are covered, and equality must agree with the ordering.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(ascending[i] <=> ascending[j], i <=> j) << i << " vs " << j;
      EXPECT_EQ(ascending[i] == ascending[j], i == j) << i << " vs " << j;
    }
  }
}

TEST(ModuleRefTest, JsonForms) {
  const std::string compact = R"({"id":"ru.brindlow.import.mdx","version":"1.2.0-rc.1+b.01",)"
                              R"("target":"any","archive_sha256":")" +
                              kHash + R"("})";
  auto read = from_text<ModuleRef>(compact);
  ASSERT_TRUE(read);
  EXPECT_EQ(to_compact(*read), compact);
  // A JSON value sorts its keys by name, so archive_sha256 comes first, while the direct writer
  // above keeps the field order that starts with id.
  EXPECT_EQ(vorlane_model::json::compact_text(to_value(*read)),
            R"({"archive_sha256":")" + kHash +
                R"(","id":"ru.brindlow.import.mdx","target":"any","version":"1.2.0-rc.1+b.01"})");
  EXPECT_EQ(to_pretty(*read),
            "{\n  \"id\": \"ru.brindlow.import.mdx\",\n  \"version\": "
            "\"1.2.0-rc.1+b.01\",\n  \"target\": \"any\",\n  \"archive_sha256\": \"" +
                kHash + "\"\n}");

  // Keys in reverse order and an unknown nested member must give the same reference, so the reader
  // has to skip a whole value it does not know.
  const std::string reversed =
      R"({"x":[{"y":[[]]}],"archive_sha256":")" + kHash +
      R"(","target":"any","version":"1.2.0-rc.1+b.01","id":"ru.brindlow.import.mdx"})";
  EXPECT_EQ(from_text<ModuleRef>(reversed), read);
  EXPECT_EQ(from_text<ModuleRef>(R"(["ru.brindlow.import.mdx","1.2.0-rc.1+b.01","any",")" + kHash +
                                 R"("])"),
            read);
}

TEST(ModuleRefTest, ReadingFailures) {
  // The first row shows that an empty target and an empty hash are accepted. Where two things are
  // wrong, the row fixes which is reported: with version and target both missing, version is
  // named, and a bad id is reported before the missing target.
  struct Case {
    const char* text;
    const char* error;  // empty: accepted
  } cases[] = {
      {R"({"id":"a.b","version":"1.0.0","target":"","archive_sha256":""})", ""},
      {R"({"id":"a.b","id":"a.b","version":"1.0.0","target":"t","archive_sha256":"h"})",
       "duplicate field `id`"},
      {R"({"id":"a.b","archive_sha256":"h"})", "missing field `version`"},
      {R"({"id":"A.b","version":"1.0.0","archive_sha256":"h"})", kIdError},
      {R"({"id":"a.b","version":1,"target":"t","archive_sha256":"h"})",
       "invalid type: integer `1`, expected semver version"},
      {R"({"id":"a.b","version":"v1.0.0","target":"t","archive_sha256":"h"})",
       "unexpected character 'v' while parsing major version number"},
      {R"(["a.b","1.0.0","t"])", "invalid length 3, expected struct ModuleRef with 4 elements"},
      {R"(["a.b","1.0.0","t","h","x"])",
       "invalid length 5, expected struct ModuleRef with 4 elements"},
      {R"("a.b")", R"(invalid type: string "a.b", expected struct ModuleRef)"},
  };
  for (const auto& c : cases) {
    auto read = from_text<ModuleRef>(c.text);
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(read) << c.text;
      continue;
    }
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message, c.error) << c.text;
  }
  // A JSON value holds each key once: the later of a repeated key is used.
  auto value =
      parse_value(R"({"id":"a.b","id":"c.d","version":"1.0.0","target":"t","archive_sha256":"h"})");
  ASSERT_TRUE(value);
  // Reading from text refuses the repeated id, as the table shows; here the parse has already
  // dropped the first one.
  EXPECT_EQ(from_value<ModuleRef>(*value)->id.str(), "c.d");
}

TEST(ModuleSetTest, KeyedByCheckedIdsInByteOrder) {
  const std::string b = R"({"id":"b.b","version":"1.0.0","target":"t","archive_sha256":"h"})";
  const std::string a = R"({"id":"a.b","version":"1.0.0","target":"t","archive_sha256":"h"})";
  // The key "b.b" appears twice, first with the reference to a.b and then with its own. The later
  // one must win, and the output is sorted by key although "b.b" was written first.
  auto set = from_text<ModuleSet>(R"({"b.b":)" + a + R"(,"a.b":)" + a + R"(,"b.b":)" + b + "}");
  ASSERT_TRUE(set);
  EXPECT_EQ(to_compact(*set), R"({"a.b":)" + a + R"(,"b.b":)" + b + "}");
  // The reference inside is valid, so the error can come just from the key, which is checked as a
  // module id as well.
  auto upper = from_text<ModuleSet>(R"({"A.b":)" + a + "}");
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error().message, kIdError);
  EXPECT_EQ(to_compact(ModuleSet{}), "{}");
}

}  // namespace
}  // namespace vorlane_module_contracts::manifest
