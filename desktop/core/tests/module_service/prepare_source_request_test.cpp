/*
 * Reads the requests that prepare and choose import sources, and checks the resulting records or
 * the wording of the refusal. For Request, the kind member selects the payload that goes with an
 * optional archive encoding; Options is a flat record that also has an array form. Accepted input
 * is compared with a record built by hand, and a record is also written and read back. Refusals
 * run through check, which takes a table of texts and expected message parts.
 */
#include "vorlane_desktop/module_service/prepare_source_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::module_service {
namespace {

namespace json = vorlane_model::json;
using vorlane_model::import::EncodingChoice;

struct Row {
  const char* text;
  const char* failure;  // a part of the reader's message; empty: it reads
};

// An empty failure turns a row into a positive case, so a table can put an accepted text beside
// its refused neighbour. The ASSERT leaves check at the first text that reads when it should not,
// and later rows are then not tried.
template <class T>
void check(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    auto read = json::from_text<T>(row.text);
    if (std::string(row.failure).empty()) {
      EXPECT_TRUE(read) << row.text << ": " << read.error().message;
    } else {
      ASSERT_FALSE(read) << row.text;
      EXPECT_NE(read.error().message.find(row.failure), std::string::npos)
          << row.text << ": " << read.error().message;
    }
  }
}

TEST(PrepareSourceRequestTest, EachKindWithItsOneMember) {
  using namespace prepare_source;
  // value() throws on a refused text, which fails the test without a separate check.
  auto read = [](const char* text) { return json::from_text<Request>(text).value(); };
  EXPECT_EQ(read(R"({"kind":"dropped","paths":["/a.dsl"],"archive_encoding":"auto","x":1})"),
            (Request{EncodingChoice::automatic(), Dropped{{"/a.dsl"}}}));
  EXPECT_EQ(read(R"({"kind":"clipboard"})"), (Request{std::nullopt, Clipboard{}}));
  // kind may also be a number: 0 means clipboard here and 2 means password below. A null encoding
  // equals an absent one.
  EXPECT_EQ(read(R"({"kind":0,"candidate_id":"ab","archive_encoding":null})"),
            (Request{std::nullopt, Clipboard{"ab"}}));
  EXPECT_EQ(read(R"({"kind":2,"password":"p","archive_encoding":{"manual":"cp1251"}})"),
            (Request{EncodingChoice::manual("cp1251"), Password{"p"}}));
  // The payload's member may come before the kind that gives it meaning.
  EXPECT_EQ(read(R"({"id":3,"kind":"archive_choice"})"), (Request{std::nullopt, ArchiveChoice{3}}));
  // What the writer writes reads back.
  const Request dropped{EncodingChoice::manual("koi8-r"), Dropped{{"/x", "/y"}}};
  EXPECT_EQ(json::from_value<Request>(json::to_value(dropped)).value(), dropped);
}

TEST(PrepareSourceRequestTest, RefusalsNameWhatWasExpected) {
  // Request has no array form. Numeric kinds end at 3, and kind names are matched by case.
  check<prepare_source::Request>({
      {R"([1,2])", "expected struct Request"},
      {R"("dropped")", "expected struct Request"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":"dropped"})", "missing field `paths`"},
      {R"({"kind":"password"})", "missing field `password`"},
      {R"({"kind":"archive_choice"})", "missing field `id`"},
      {R"({"kind":"archive_choice","id":-1})", "u64"},
      {R"({"kind":"dropped","paths":"/a"})", "expected a sequence"},
      {R"({"kind":"dropped","paths":[1]})", "invalid type: integer `1`"},
      {R"({"kind":"Dropped","paths":[]})", "unknown variant `Dropped`"},
      {R"({"kind":4})", "variant index 0 <= i < 4"},
      {R"({"kind":true})", "expected field identifier"},
      {R"({"kind":"dropped","kind":"dropped","paths":[]})", "duplicate field `kind`"},
      {R"({"kind":"dropped","paths":[],"paths":[]})", "duplicate field `paths`"},
      {R"({"kind":"clipboard","archive_encoding":"auto"})", ""},
      {R"({"kind":"clipboard","archive_encoding":"manual"})", "manual"},
      {R"({"kind":"clipboard","candidate_id":null})", ""},
      {R"({"kind":"dropped","paths":[],"archive_encoding":5})", "invalid type"},
  });
}

TEST(ChooseSourceOptionsTest, ObjectAndArrayForms) {
  using choose_source::Options;
  const auto module = vorlane_module_contracts::manifest::ModuleId::from_str("ru.a.b").value();
  EXPECT_EQ(json::from_text<Options>(R"({"include_resource_folder":true,"other":1})").value(),
            (Options{std::nullopt, std::nullopt, true}));
  // The positions are module, encoding and the resource folder flag. The length must be three, so
  // the arrays of two and four below are refused.
  EXPECT_EQ(json::from_text<Options>(R"(["ru.a.b","auto",false])").value(),
            (Options{module, EncodingChoice::automatic(), false}));
  const Options options{module, EncodingChoice::manual("x"), true};
  EXPECT_EQ(json::from_value<Options>(json::to_value(options)).value(), options);
  // Only the flag is mandatory: the first text of this test leaves out the other two members and
  // still reads.
  check<Options>({
      {R"({})", "missing field `include_resource_folder`"},
      {R"([null,null])", "struct Options"},
      {R"([null,null,true,1])", "struct Options"},
      {R"("x")", "expected struct Options"},
      {R"({"include_resource_folder":1})", "expected a boolean"},
      {R"({"include_resource_folder":true,"include_resource_folder":true})",
       "duplicate field `include_resource_folder`"},
  });
}

}  // namespace
}  // namespace vorlane_desktop::module_service
