/*
 * Exercises the JSON layer from bytes up to records: quoting and writing, parsing, strict reading
 * of scalars, enumerations, maps and field tables, and wiping of strings. Text is parsed into a
 * document whose nodes carry what a plain Value loses, such as repeated keys; the typed readers
 * work on those nodes. One JsonWriter feeds either a string or a Value, so several tests compare
 * the two. Refusals are checked by their exact wording, which makes the messages part of the
 * contract. Specialisations for the test types sit between the tests, outside the unnamed
 * namespace.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "record_test_support.hpp"
#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/json/kept_shape.hpp"
#include "vorlane_model/json/wipe.hpp"

namespace vorlane_model::json {
namespace {

using testing::kNotJson;
using testing::kReads;

using error::AppError;

TEST(JsonWriterTest, EscapesOnlyQuotesBackslashAndControls) {
  std::string out;
  // The length 17 is given because the text ends in a NUL that a plain literal would lose; Ж takes
  // two of the bytes.
  append_quoted(out, std::string("a\"b\\c/d\x01\x1f\b\t\n\f\rЖ\0", 17));
  // Five controls have short escapes and the others become four-digit hex escapes; the slash and Ж
  // pass unchanged.
  EXPECT_EQ(out, "\"a\\\"b\\\\c/d\\u0001\\u001f\\b\\t\\n\\f\\rЖ\\u0000\"");
}

TEST(JsonWriterTest, QuotingAppendsToWhatTheTextHolds) {
  struct Case {
    std::string bytes;
    // JSON does not require 0x7f to be escaped, so it stays raw. Its literals are split so that
    // the following b is not taken as a further hex digit. Rows with the special byte in the last
    // place check that nothing is lost at the end.
    std::string quoted;
  } cases[] = {
      {"", "\"\""},
      {"query_hash", "\"query_hash\""},
      {"a\x7f"
       "b",
       "\"a\x7f"
       "b\""},
      {"end\"", "\"end\\\"\""},
      {"end\\", "\"end\\\\\""},
      {"end\x1f", "\"end\\u001f\""},
      {" ~", "\" ~\""},
      {"\xff", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The target already holds text, and the quoted string must go behind it without touching it.
    std::string out = "[1,";
    append_quoted(out, c.bytes);
    EXPECT_EQ(out, "[1," + c.quoted);
  }
}

// Long text is checked eight bytes at a time: a byte that needs escaping
// or checking is found at every place, in a whole word or in the rest.
TEST(JsonWriterTest, QuotingFindsAnEscapeAtEveryPlaceOfALongText) {
  struct Case {
    std::string bytes;
    // The expected form without the surrounding quotes. Space lies just above the controls, and ~
    // and 0x7f at the top of ASCII; they must pass unchanged, which guards the limits of the
    // check.
    std::string quoted;
  } cases[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"},
      {"\n", "\\n"},
      {"\x7f", "\x7f"},
      {" ", " "},
      {"~", "~"},
      {"Ж", "Ж"},
      {"\xff", "\xEF\xBF\xBD"},
      {std::string(1, '\0'), "\\u0000"},
  };
  for (const auto& c : cases) {
    // With a one-byte case the text is 21 bytes long: two words and a rest of five. Places 0 to 15
    // fall in the words and 16 to 19 in the rest; the two bytes of Ж at place 7 lie across a word
    // boundary.
    for (std::size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(c.quoted + " at " + std::to_string(at));
      const std::string before(at, 'a');
      const std::string after(20 - at, 'b');
      std::string out;
      append_quoted(out, before + c.bytes + after);
      EXPECT_EQ(out, "\"" + before + c.quoted + after + "\"");
    }
  }
}

TEST(JsonWriterTest, IllFormedUtf8IsWrittenAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    // The number of replacements depends on how far the sequence was valid: E2 82 is a sound
    // beginning and gives one, while ED A0 80 and C0 AF break at once and give one for each byte.
    std::string text;
  } cases[] = {
      {"кот", "кот"},
      {"a\xff"
       "b",
       "a" + fffd + "b"},
      {"\xe2\x82", fffd},  // cut off
      {"\xe2\x82"
       "a",
       fffd + "a"},
      {"\xed\xa0\x80", fffd + fffd + fffd},  // a surrogate
      {"\xc0\xaf", fffd + fffd},             // overlong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string out;
    append_quoted(out, c.bytes);
    EXPECT_EQ(out, "\"" + c.text + "\"");
    // The written text is well formed and reads back as the repaired text, not as the original
    // bytes.
    EXPECT_EQ(from_text<std::string>(out), c.text);

    // The tree target repairs keys as well as values, so its text matches what quoting gave above.
    Value tree;
    JsonWriter writer(tree);
    writer.begin_object();
    writer.key(c.bytes);
    writer.string(c.bytes);
    writer.end_object();
    EXPECT_EQ(compact_text(tree), "{" + out + ":" + out + "}");
  }
}

TEST(JsonWriterTest, ValueTargetBuildsTheSameValueAsTheText) {
  auto value = parse_value(R"({"z":[1,-2,1.5,true,null,{}],"a":{"y":[],"b":"é"}})");
  ASSERT_TRUE(value);
  Value tree;
  JsonWriter writer(tree);
  writer.value(*value);
  // Writing into a tree must give back the nested containers, the empty ones included.
  EXPECT_EQ(tree, *value);
  EXPECT_EQ(compact_text(tree), compact_text(*value));
}

TEST(JsonWriterTest, PrettyStyleIndentsByTwoWithoutFinalNewline) {
  std::string out;
  JsonWriter writer(out, JsonWriter::Style::pretty);
  writer.begin_object();
  // b is written before a and stays first: a text target keeps the order of the calls and does not
  // sort.
  writer.key("b");
  writer.integer(1);
  writer.key("a");
  writer.begin_array();
  writer.string("x");
  // An empty container is written as {} or [] without an inner line break.
  writer.begin_object();
  writer.end_object();
  writer.end_array();
  writer.key("e");
  writer.begin_array();
  writer.end_array();
  writer.end_object();
  EXPECT_EQ(out, "{\n  \"b\": 1,\n  \"a\": [\n    \"x\",\n    {}\n  ],\n  \"e\": []\n}");
}

TEST(JsonWriterTest, ValuesListKeysInByteOrder) {
  auto value = parse_value(R"({"z":1,"a":{"y":[1,-2,true,null],"b":"é"}})");
  ASSERT_TRUE(value);
  // Sorting applies at both levels, while the array keeps its order.
  EXPECT_EQ(compact_text(*value), R"({"a":{"b":"é","y":[1,-2,true,null]},"z":1})");
}

TEST(JsonParseTest, Refusals) {
  struct Case {
    std::string text;
    // A byte-order mark is not skipped. NUL is reported ahead of the syntax, so the junk behind it
    // goes unmentioned; the explicit lengths keep that NUL in the text. Nesting of 127 levels
    // reads and 128 is over the limit.
    std::string_view error;
  } cases[] = {
      {"{}", kReads},
      {" {} \n\t", kReads},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // byte-order mark
      {"{} x", kNotJson},                                       // trailing characters
      {"{\"a\":\"\xff\"}", kNotJson},                           // not UTF-8
      // No JSON text holds a raw NUL, so none ends a text early.
      {std::string("{}\0", 3), "NUL byte at offset 2"},
      {std::string("\0{}", 3), "NUL byte at offset 0"},
      {std::string("{\"a\":\"\0\"}", 9), "NUL byte at offset 6"},
      {std::string("{\"a\":1}\0{]junk", 14), "NUL byte at offset 7"},
      {"", kNotJson},
      {std::string(127, '[') + std::string(127, ']'), kReads},
      {std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    // The label is cut to 20 bytes, which keeps the deeply nested rows short in the output.
    testing::expect_verdict(parse_document(c.text), c.error, c.text.substr(0, 20));
  }
  // parse_value makes the same NUL check as parse_document.
  EXPECT_EQ(parse_value(std::string("{\"a\":1}\0{]junk", 14)).error().message,
            "NUL byte at offset 7");
}

TEST(JsonParseTest, RepeatedKeysAreRecordedLastWins) {
  auto document = parse_document(R"({"a":1,"a":2,"n":{"b":1,"b":3}})");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->value()["a"], 2);
  EXPECT_TRUE(document->root().key_repeated("a"));
  // A repeat is noted for the object that holds it: n itself occurs once, its inner b twice.
  EXPECT_FALSE(document->root().key_repeated("n"));
  EXPECT_TRUE(document->root().member("n").key_repeated("b"));

  // An object that a repeated key replaced leaves nothing behind for objects
  // parsed after it.
  auto replaced = parse_document(R"({"a":{"x":1,"x":2},"a":1,"b":{"x":5},"c":[{"x":1}]})");
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->root().key_repeated("a"));
  EXPECT_FALSE(replaced->root().member("b").key_repeated("x"));
  EXPECT_FALSE(replaced->root().member("c").element(0).key_repeated("x"));

  // The strict option turns a repeat into a parse failure, even one below the root.
  ParseOptions strict;
  strict.refuse_any_repeated_key = true;
  EXPECT_FALSE(parse_document(R"({"n":{"b":1,"b":3}})", strict));
}

// A shape keeps what it names and leaves the rest out of the tree, while
// the text left out is still judged as JSON: its syntax, its nesting depth
// and its numbers.
TEST(JsonParseTest, ShapeKeepsOnlyWhatItNames) {
  // A null shape keeps the member whole, nested content included.
  static constexpr KeptMember kInnerKeys[] = {{"x", nullptr}};
  // Of an object, x stays. Of an array, scalars stay and an object inside is emptied, so
  // [3,{"z":4}] becomes [3,{}].
  static constexpr KeptShape kInner{kInnerKeys, {}, &kKeepNothing};
  // Shapes by place, for a record written as an array: the first element is kept whole, the second
  // goes through kInner. The row starting with "keep" shows that the elements after these two are
  // left out.
  static constexpr const KeptShape* kFields[] = {nullptr, &kInner};
  // Each element of the list goes through kInner. An object standing in the list's place keeps its
  // braces but loses its keys, as the row with y shows.
  static constexpr KeptShape kList{{}, {}, &kInner};
  static constexpr KeptMember kKeys[] = {{"a", nullptr}, {"list", &kList}, {"pair", &kInner}};
  static constexpr KeptShape kShape{kKeys, kFields, nullptr, true};
  const ParseOptions options{.keep = &kShape};
  const struct {
    std::string text;
    std::string kept;  // the tree's text; empty: refused
  } cases[] = {
      {R"({"a":{"deep":[1]},"junk":[0,0,{"b":1}],"list":[{"x":1,"y":2},[3,{"z":4}]]})",
       R"({"a":{"deep":[1]},"list":[{"x":1},[3,{}]]})"},
      {R"({"pair":{"x":[1],"y":1},"junk":1,"junk":2})", R"({"pair":{"x":[1]}})"},
      {R"(["keep",{"x":1,"y":2},{"z":1},[0]])", R"(["keep",{"x":1}])"},
      {R"({"list":{"y":[1,2]}})", R"({"list":{}})"},
      // Refused as the text is refused without a shape.
      {R"({"junk":)" + std::string(127, '[') + std::string(127, ']') + "}", ""},
      {R"({"junk":[1e999]})", ""},
      {R"({"junk":[1,}})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto document = parse_document(c.text, options);
    if (c.kept.empty()) {
      // The parse without a shape supplies the expected message, so a fault inside skipped text
      // must be refused in the same words. The 127 brackets that read on their own are one level
      // too deep here, since the object around them makes 128.
      auto plain = parse_document(c.text);
      ASSERT_FALSE(plain);
      ASSERT_FALSE(document);
      EXPECT_EQ(document.error().message, plain.error().message);
      continue;
    }
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->value().dump(), c.kept);
    // A key left out leaves no trace, not even of its repeats.
    EXPECT_FALSE(document->root().key_repeated("junk"));
  }
}

TEST(JsonScalarTest, IntegerStrictness) {
  // What each reads as, in the words of the refusal after "expected".
  struct Case {
    const char* text;
    // A number written with a point or exponent is refused even when it is whole, and 1e2 is
    // reported as 100.0. Integers out of range are an invalid value, other kinds an invalid type.
    // 4294967296 is 2^32, one past u32, and 9223372036854775808 is 2^63, one past i64.
    std::string_view u32_error;
    std::string_view i64_error;
  } cases[] = {
      {"0", kReads, kReads},
      {"4294967295", kReads, kReads},
      {"4294967296", "invalid value: integer `4294967296`, expected u32", kReads},
      {"-1", "invalid value: integer `-1`, expected u32", kReads},
      {"1.0", "invalid type: floating point `1.0`, expected u32",
       "invalid type: floating point `1.0`, expected i64"},
      {"1e2", "invalid type: floating point `100.0`, expected u32",
       "invalid type: floating point `100.0`, expected i64"},
      {"\"1\"", R"(invalid type: string "1", expected u32)",
       R"(invalid type: string "1", expected i64)"},
      {"true", "invalid type: boolean `true`, expected u32",
       "invalid type: boolean `true`, expected i64"},
      {"null", "invalid type: null, expected u32", "invalid type: null, expected i64"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u32",
       "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) {
    testing::expect_verdict(from_text<std::uint32_t>(c.text), c.u32_error, c.text);
    testing::expect_verdict(from_text<std::int64_t>(c.text), c.i64_error, c.text);
  }
  EXPECT_EQ(from_text<std::uint32_t>("1.5").error().message,
            "invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(from_text<std::uint32_t>("-1").error().message,
            "invalid value: integer `-1`, expected u32");
  // The largest u64 must survive unrounded, although it lies beyond i64.
  EXPECT_EQ(from_text<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
}

enum class Color { red, dark_green };
enum class Shade { light, dark };

}  // namespace

// A specialisation may not be declared inside the unnamed namespace, so that namespace is closed
// before this point and opened again below. Its enumerations can still be named here.
template <>
struct EnumNames<Color> {
  static constexpr std::string_view type_name = "Color";
  // Names stand in the order of the enumerators: dark_green has the value 1 and takes the second
  // name.
  static constexpr std::array<std::string_view, 2> names = {"red", "dark_green"};
};

template <>
struct EnumNames<Shade> {
  static constexpr std::string_view type_name = "Shade";
  static constexpr std::array<std::string_view, 2> names = {"light", "dark"};
  // Allows {} as the value of a unit variant in buffered content. Color has no such member and
  // refuses {} in either mode.
  static constexpr bool buffered_empty_unit = true;
};

namespace {

TEST(JsonEnumTest, StringOrUnitObject) {
  struct Case {
    const char* text;
    bool buffered;
    // The object form needs exactly one key, with null as its value. Once the last repeat has won,
    // {"red":1,"red":null} looks valid in the tree, so the reader must consult the record of
    // repeats to refuse it.
    std::string_view error;
  } cases[] = {
      {R"("dark_green")", false, kReads},
      {R"({"dark_green":null})", false, kReads},
      {R"({"red":{}})", false, "invalid type: map, expected unit variant"},
      {R"({"red":{}})", true, "invalid type: map, expected unit variant"},
      {R"({"red":1,"red":null})", false, "invalid type: map, expected enum Color"},
      {R"({"red":1,"red":null})", true, "invalid type: map, expected enum Color"},
      {R"("Red")", false, "unknown variant `Red`, expected `red` or `dark_green`"},
      {"0", false, "invalid type: integer `0`, expected enum Color"},
      {"null", false, "invalid type: null, expected enum Color"},
      {R"({"red":null,"x":null})", false, "invalid type: map, expected enum Color"},
      {R"({"red":1})", false, "invalid type: integer `1`, expected unit variant"},
  };
  for (const auto& c : cases) {
    auto document = parse_document(c.text);
    ASSERT_TRUE(document) << c.text;
    testing::expect_verdict(read_json<Color>(document->root(c.buffered)), c.error, c.text);
  }
  // Writing uses the string form, although reading also takes an object.
  EXPECT_EQ(to_compact(Color::dark_green), "\"dark_green\"");

  // An enumeration that admits {} as a unit variant's value does so only in
  // buffered content, and a repeated name stays refused there too.
  struct ShadeCase {
    const char* text;
    bool buffered;
    // The object must be empty to pass as a unit value: {"x":null} is refused even in buffered
    // content.
    std::string_view error;
  } shades[] = {
      {R"({"dark":{}})", true, kReads},
      {R"({"dark":{}})", false, "invalid type: map, expected unit variant"},
      {R"({"dark":{"x":null}})", true, "invalid type: map, expected unit variant"},
      {R"({"dark":{},"dark":{}})", true, "invalid type: map, expected enum Shade"},
  };
  for (const auto& c : shades) {
    auto document = parse_document(c.text);
    ASSERT_TRUE(document) << c.text;
    testing::expect_verdict(read_json<Shade>(document->root(c.buffered)), c.error, c.text);
  }
  EXPECT_EQ(from_text<Color>(R"("blue")").error().message,
            "unknown variant `blue`, expected `red` or `dark_green`");
}

TEST(AppErrorJsonTest, CompactTextAndValueForms) {
  AppError error("invalid_data", "Некорректные данные пакета или API");
  // Direct text follows the record's own order, with job_id ahead of details; the value form below
  // is sorted.
  EXPECT_EQ(
      to_compact(error),
      R"({"code":"invalid_data","message":"Некорректные данные пакета или API","retryable":false,"job_id":null,"details":null})");
  EXPECT_EQ(
      compact_text(to_value(error)),
      R"({"code":"invalid_data","details":null,"job_id":null,"message":"Некорректные данные пакета или API","retryable":false})");
}

TEST(AppErrorJsonTest, ValueAndDebugFormsOfTextThatIsNotUtf8) {
  AppError error("c", "m\xff");
  error.details = Value::object();
  error.details["path"] = "/in/\xfe";
  // The value form repairs the message and also strings nested in details, so code reading the
  // tree meets U+FFFD and not the raw byte.
  const Value value = to_value(error);
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value["message"], "m\xEF\xBF\xBD");
  EXPECT_EQ(value["details"]["path"], "/in/\xEF\xBF\xBD");
  EXPECT_NE(error.debug().find("details: {\"path\":\"/in/\xEF\xBF\xBD\"}"), std::string::npos);
  EXPECT_TRUE(parse_value(to_compact(error)));
}

TEST(AppErrorJsonTest, ValueFormKeepsDetailsReadAtTheDepthLimit) {
  // The parser accepts no more than 127 levels. Inside the error's own object they make 128, so
  // to_value cannot work by writing text and parsing it again.
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  AppError error("c", "m");
  error.details = parse_value(deepest).value();
  const Value value = to_value(error);
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(compact_text(value["details"]), deepest);
}

TEST(AppErrorJsonTest, ReadingRules) {
  struct Case {
    const char* text;
    // As an array the error needs its first four places and may drop details; three or six
    // elements are refused. A repeated known key is refused, while a repeated unknown key is
    // skipped.
    std::string_view error;
  } cases[] = {
      {R"({"code":"cancelled","message":"m","retryable":true})", kReads},
      {R"({"code":"cancelled","message":"m"})", "missing field `retryable`"},
      {R"({"code":"c","message":"m","retryable":null})", "invalid type: null, expected a boolean"},
      {R"({"code":"c","message":"m","retryable":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"code":1,"message":"m","retryable":true})",
       "invalid type: integer `1`, expected a string"},
      {R"({"code":"c","message":"m","retryable":true,"job_id":null,"details":null,"x":[1]})",
       kReads},
      {R"({"code":"c","code":"d","message":"m","retryable":true})", "duplicate field `code`"},
      {R"({"code":"c","message":"m","retryable":true,"x":1,"x":2})", kReads},
      {R"(["cancelled","m",false,null])", kReads},
      {R"(["cancelled","m",false,null,{"a":1}])", kReads},
      {R"(["cancelled","m",false])", "invalid length 3, expected struct AppError with 5 elements"},
      {R"(["cancelled","m",false,null,null,null])",
       "invalid length 6, expected struct AppError with 5 elements"},
      {R"("cancelled")", R"(invalid type: string "cancelled", expected struct AppError)"},
  };
  for (const auto& c : cases) {
    testing::expect_verdict(from_text<AppError>(c.text), c.error, c.text);
  }
  auto read =
      from_text<AppError>(R"({"code":"c","message":"m","retryable":true,"details":[1,{"b":2}]})");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->job_id);
  // Details is kept as a JSON tree and may be an array as well as an object.
  EXPECT_EQ(compact_text(read->details), R"([1,{"b":2}])");
  EXPECT_EQ(from_text<AppError>(R"({"code":"c","message":"m"})").error().message,
            "missing field `retryable`");
  EXPECT_EQ(from_text<AppError>(R"({"code":"c","code":"c","message":"m","retryable":true})")
                .error()
                .message,
            "duplicate field `code`");
  // The text before the NUL is a complete record of 43 bytes, which puts the NUL at offset 43.
  // Stopping there would accept the record and miss the junk behind it.
  const std::string after_nul = std::string(R"({"code":"c","message":"m","retryable":true})") +
                                std::string(1, '\0') + "{]junk";
  EXPECT_EQ(from_text<AppError>(after_nul).error().message, "NUL byte at offset 43");
  // A parse failure converts to an AppError with a fixed code and a general message; the place of
  // the fault is not in that message.
  AppError converted = from_text<AppError>("{\n\n x").error();
  EXPECT_EQ(converted.code, "invalid_data");
  EXPECT_EQ(converted.message, "Некорректные данные пакета или API");
}

TEST(JsonMapTest, ObjectKeysInOrderLaterRepeatWins) {
  // A map takes the last of repeated keys where the struct readers refuse a known one, and it
  // writes its keys sorted.
  auto map = from_text<std::map<std::string, std::string>>(R"({"b":"1","a":"2","b":"3"})");
  ASSERT_TRUE(map);
  EXPECT_EQ(to_compact(*map), R"({"a":"2","b":"3"})");
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(from_text<Map>(R"({"a":1})").error().message,
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(from_text<Map>(R"(["a"])").error().message, "invalid type: sequence, expected a map");
  EXPECT_EQ(from_text<Map>("null").error().message, "invalid type: null, expected a map");
}

TEST(JsonStructReaderTest, PresentReadsNullAsTheTypeItself) {
  static constexpr std::string_view kFields[] = {"a", "b"};
  auto document = parse_document(R"({"a":null})");
  ASSERT_TRUE(document);
  auto fields = StructReader::open(document->root(), "R", kFields);
  ASSERT_TRUE(fields);
  std::optional<std::string> a;
  std::optional<std::string> b;
  // The target is optional, yet present() reads null as a string and fails. The absent b succeeds
  // and stays empty.
  EXPECT_FALSE(fields->present("a", a));
  EXPECT_TRUE(fields->present("b", b));
  EXPECT_FALSE(b);
}

// Covers the table's ways to treat a missing field. size and note have optional types but are
// marked differently in kSample.
struct Sample {
  std::string name;
  std::optional<std::uint32_t> size;
  std::optional<std::string> note;
  bool flag = true;
  std::optional<std::string> extra;

  friend bool operator==(const Sample&, const Sample&) = default;
};

// The order here is the order of writing and of the places in the array form. note has an optional
// type but no mark, so it may be null but not missing. An empty size is written as null, an empty
// extra is left out, and a missing flag keeps its member initialiser, true.
constexpr auto kSample =
    record_fields("Sample", field("name", &Sample::name), field("size", &Sample::size).optional(),
                  field("note", &Sample::note), field("flag", &Sample::flag).defaulted(),
                  field("extra", &Sample::extra).omitted_when_absent());

// values_first chooses the variant of the table that reports a bad value ahead of a missing field.
// A text that does not parse gives the same error either way.
JsonResult<Sample> read_sample(std::string_view text, bool values_first = false) {
  auto document = parse_document(text);
  if (!document) return std::unexpected(document.error());
  if (values_first) return kSample.values_before_missing().read(document->root());
  return kSample.read(document->root());
}

std::string written(const Sample& sample) {
  std::string out;
  JsonWriter writer(out);
  kSample.write(writer, sample);
  return out;
}

TEST(JsonFieldTableTest, WriterAndReaderComeFromOneTable) {
  EXPECT_EQ(written(Sample{"a", std::nullopt, "n", false, std::nullopt}),
            R"({"name":"a","size":null,"note":"n","flag":false})");
  EXPECT_EQ(written(Sample{"a", 3, std::nullopt, true, "x"}),
            R"({"name":"a","size":3,"note":null,"flag":true,"extra":"x"})");

  EXPECT_EQ(read_sample(R"({"note":null,"name":"a","x":[1]})"),
            (Sample{"a", std::nullopt, std::nullopt, true, std::nullopt}));
  // Three elements suffice because flag and extra may be missing; two would leave out note, which
  // is required.
  EXPECT_EQ(read_sample(R"(["a",7,"n"])"), (Sample{"a", 7, "n", true, std::nullopt}));
  EXPECT_EQ(read_sample(R"(["a",7,"n",false,"x"])"), (Sample{"a", 7, "n", false, "x"}));

  struct Case {
    std::string text;
    std::string error;
    // The two orders part in the row with a string for size and no name: in table order the
    // missing name is reported, with values first the bad size.
    std::string values_first_error;
  } refusals[] = {
      {R"({"name":"a"})", "missing field `note`", "missing field `note`"},
      {R"({"note":"n","size":"1"})", "missing field `name`",
       R"(invalid type: string "1", expected u32)"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","note":null,"name":"b"})", "duplicate field `name`",
       "duplicate field `name`"},
      {R"(["a",7])", "invalid length 2, expected struct Sample with 5 elements",
       "invalid length 2, expected struct Sample with 5 elements"},
      {R"(["a",7,"n",true,null,1])", "invalid length 6, expected struct Sample with 5 elements",
       "invalid length 6, expected struct Sample with 5 elements"},
      {R"("a")", R"(invalid type: string "a", expected struct Sample)",
       R"(invalid type: string "a", expected struct Sample)"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    auto in_order = read_sample(c.text);
    ASSERT_FALSE(in_order);
    EXPECT_EQ(in_order.error().message, c.error);
    auto values_first = read_sample(c.text, true);
    ASSERT_FALSE(values_first);
    EXPECT_EQ(values_first.error().message, c.values_first_error);
  }
}

// A value that only a check can make, as a module id is.
class Checked {
 public:
  // Takes the text as it is; the check for an empty one is made in the codec below.
  explicit Checked(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] const std::string& text() const { return text_; }
  friend bool operator==(const Checked&, const Checked&) = default;

 private:
  std::string text_;
};

// The id has no default constructor, so the table must have read an id before it can build the
// record.
struct Pinned {
  Checked id;
  bool flag = false;
  std::vector<std::uint32_t> list;
  friend bool operator==(const Pinned&, const Pinned&) = default;
};

}  // namespace

template <>
struct Codec<Checked> {
  static void write(JsonWriter& out, const Checked& value) { out.string(value.text()); }
  // Reads a string first and passes on its refusal unchanged, then adds a rule of its own: an
  // empty text does not become a Checked here.
  static JsonResult<Checked> read(const Node& node) {
    auto text = Codec<std::string>::read(node);
    if (!text) return std::unexpected(text.error());
    if (text->empty()) return json_fail("empty id");
    return Checked(std::move(*text));
  }
};

namespace {

// An empty list is left out in writing and a missing one reads as empty, but null is refused.
// Values go before missing fields, so {"flag":1} is refused for its flag and not for the missing
// id.
constexpr auto kPinned =
    record_fields("Pinned", field("id", &Pinned::id), field("flag", &Pinned::flag).defaulted(),
                  field("list", &Pinned::list).omitted_when_empty())
        .values_before_missing();

TEST(JsonFieldTableTest, RecordWithoutDefaultConstructorIsBuiltWhole) {
  std::string out;
  JsonWriter writer(out);
  kPinned.write(writer, Pinned{Checked("a"), true, {}});
  EXPECT_EQ(out, R"({"id":"a","flag":true})");

  // Parse and record errors share one result type, so the tests below treat a broken text and a
  // refused record alike.
  auto read = [](std::string_view text) {
    auto document = parse_document(text);
    return document ? kPinned.read(document->root()) : std::unexpected(document.error());
  };
  // Keys may come in another order than the table's, as list before id shows, and the missing flag
  // reads as false.
  EXPECT_EQ(read(R"({"list":[2],"id":"b"})"), (Pinned{Checked("b"), false, {2}}));
  // One element is enough, since the two later fields may be missing; the refused [] lacks the id.
  EXPECT_EQ(read(R"(["c"])"), (Pinned{Checked("c"), false, {}}));
  struct Case {
    std::string text;
    std::string error;
  } refusals[] = {
      {"{}", "missing field `id`"},
      {R"({"id":""})", "empty id"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"a","list":null})", "invalid type: null, expected a sequence"},
      {"[]", "invalid length 0, expected struct Pinned with 3 elements"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    auto pinned = read(c.text);
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error().message, c.error);
  }
}

}  // namespace
}  // namespace vorlane_model::json

namespace vorlane_model::json {
namespace {

// Every string's bytes, its spare capacity included, are zero afterwards;
// the shape and the keys stay. One string is short enough to live inside
// the string object, one is not.
TEST(JsonWipeTest, ZeroesEveryStringAndKeepsTheShape) {
  Value request = Value::parse(
      R"({"kind":"password","password":"short","deep":[{"p":"a password well past fifteen bytes"},7,true]})");
  // References into the tree, so the addresses and capacities taken below belong to the strings
  // that wipe changes and not to copies.
  std::string& short_text = request["password"].get_ref<std::string&>();
  std::string& long_text = request["deep"][0]["p"].get_ref<std::string&>();
  // Taken before the wipe, because the last two checks look at these same bytes. They rely on wipe
  // neither freeing nor reallocating the buffers.
  const char* short_bytes = short_text.data();
  const char* long_bytes = long_text.data();
  // Capacity and not size, since after the wipe the size is zero and bytes could remain behind the
  // visible end.
  const std::size_t short_room = short_text.capacity();
  const std::size_t long_room = long_text.capacity();
  wipe(request);
  // String values are emptied whatever their key, so kind goes as well; the number and the boolean
  // stay.
  EXPECT_EQ(request, Value::parse(R"({"kind":"","password":"","deep":[{"p":""},7,true]})"));
  EXPECT_EQ(std::string(short_bytes, short_room), std::string(short_room, '\0'));
  EXPECT_EQ(std::string(long_bytes, long_room), std::string(long_room, '\0'));
}

}  // namespace
}  // namespace vorlane_model::json
