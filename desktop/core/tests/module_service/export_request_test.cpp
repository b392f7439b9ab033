/*
 * Reads export requests from JSON text and checks which record each one becomes, or why it is
 * refused. A tag picks the alternative held in the request's variant: library gives an
 * InstalledExport, while dsl and mdx both give a FileExport. The tests cover the object form, the
 * array form, the refusals and the file record read without its tag.
 */
#include "vorlane_desktop/module_service/export_request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::module_service {
namespace {

using export_jobs::ExportFormat;
using export_jobs::InstalledExport;
using vorlane_model::json::from_text;
using Source = ExportRequest::Source;

TEST(ExportRequestTest, EachSourceReadsItsRecord) {
  // The unknown member extra is ignored, and the absent name and target are filled in rather than
  // refused.
  auto library = from_text<ExportRequest>(
      R"({"source":"library","dictionary_id":"d","dictionary_version":"v","extra":1})");
  ASSERT_TRUE(library) << library.error().message;
  EXPECT_EQ(library->source, Source::library);
  // std::get throws when the variant holds another alternative, so this line also checks that the
  // tag chose the right record.
  const auto& installed = std::get<InstalledExport>(library->fields);
  EXPECT_EQ(installed.dictionary_id, "d");
  EXPECT_EQ(installed.dictionary_version, "v");
  EXPECT_EQ(installed.name, std::nullopt);
  EXPECT_EQ(installed.target, ExportFormat::mdx) << "no target means MDX";

  // The tag stands last here: the reader must find it wherever it is, although it decides how the
  // other members are read.
  auto dsl_target = from_text<ExportRequest>(
      R"({"dictionary_id":"d","dictionary_version":"v","name":"n","target":"dsl","source":"library"})");
  ASSERT_TRUE(dsl_target) << dsl_target.error().message;
  EXPECT_EQ(std::get<InstalledExport>(dsl_target->fields).target, ExportFormat::dsl);
  EXPECT_EQ(std::get<InstalledExport>(dsl_target->fields).name, "n");

  auto dsl = from_text<ExportRequest>(R"({"source":"dsl","selection_id":"s","encoding":"auto"})");
  ASSERT_TRUE(dsl) << dsl.error().message;
  // Both file sources yield the same record type, so source is what tells a DSL request from an
  // MDX one.
  EXPECT_EQ(dsl->source, Source::dsl);
  EXPECT_EQ(std::get<FileExport>(dsl->fields),
            (FileExport{"s", vorlane_model::import::EncodingChoice::automatic(), std::nullopt}));

  auto mdx = from_text<ExportRequest>(
      R"({"source":"mdx","selection_id":"s","encoding":{"manual":"cp1251"},"name":"out"})");
  ASSERT_TRUE(mdx) << mdx.error().message;
  EXPECT_EQ(mdx->source, Source::mdx);
  EXPECT_EQ(std::get<FileExport>(mdx->fields),
            (FileExport{"s", vorlane_model::import::EncodingChoice::manual("cp1251"), "out"}));
}

TEST(ExportRequestTest, TheArrayFormStartsWithTheTag) {
  // After the tag the positions are dictionary_id, dictionary_version, name and target, so null
  // here leaves the name out and the last dsl is the target.
  auto library = from_text<ExportRequest>(R"(["library","d","v",null,"dsl"])");
  ASSERT_TRUE(library) << library.error().message;
  EXPECT_EQ(std::get<InstalledExport>(library->fields).target, ExportFormat::dsl);
  auto mdx = from_text<ExportRequest>(R"(["mdx","s","auto",null])");
  ASSERT_TRUE(mdx) << mdx.error().message;
  EXPECT_EQ(mdx->source, Source::mdx);
  EXPECT_EQ(std::get<FileExport>(mdx->fields).selection_id, "s");
}

TEST(ExportRequestTest, RefusedRequests) {
  struct Row {
    const char* text;
    const char* reason;  // a part of the reader's message
  };
  // Tags are matched by case, and an empty array counts as a missing tag, not as a wrong length. A
  // file request in array form takes four elements: the rows with two and five are both refused
  // for their length.
  const Row rows[] = {
      {R"({"source":"zip","selection_id":"s","encoding":"auto"})", "unknown variant `zip`"},
      {R"({"source":"Library","dictionary_id":"d","dictionary_version":"v"})",
       "unknown variant `Library`"},
      {R"({"selection_id":"s","encoding":"auto"})", "missing field `source`"},
      {R"({"source":1})", "expected variant identifier"},
      {R"({"source":"dsl","source":"mdx","selection_id":"s","encoding":"auto"})",
       "duplicate field `source`"},
      {R"({"source":"library","dictionary_id":"d"})", "missing field `dictionary_version`"},
      {R"({"source":"library","dictionary_id":"d","dictionary_version":"v","target":"zip"})",
       "unknown variant `zip`"},
      {R"({"source":"dsl","selection_id":"s"})", "missing field `encoding`"},
      {R"({"source":"mdx","encoding":"auto"})", "missing field `selection_id`"},
      {R"({"source":"mdx","selection_id":"s","selection_id":"t","encoding":"auto"})",
       "duplicate field `selection_id`"},
      {R"({"source":"dsl","selection_id":"s","encoding":"manual"})", "manual"},
      {R"(["dsl","s"])", "invalid length"},
      {R"(["mdx","s","auto",null,1])", "invalid length"},
      {R"([])", "missing field `source`"},
      {R"("library")", "expected internally tagged enum ExportRequest"},
      {R"(["dsl",1,"auto",null])", "invalid type"},
      {R"({"source":"mdx","selection_id":7,"encoding":"auto"})", "invalid type"},
  };
  for (const auto& row : rows) {
    auto read = from_text<ExportRequest>(row.text);
    ASSERT_FALSE(read) << row.text;
    // Converted to an AppError, a refusal has the same code whatever its reason; the reason itself
    // stays in the message.
    const vorlane_model::error::AppError error(read.error());
    EXPECT_EQ(error.code, "invalid_data") << row.text;
    EXPECT_NE(read.error().message.find(row.reason), std::string::npos)
        << row.text << ": " << read.error().message;
  }
}

TEST(ExportRequestTest, TheFileRecordNamesItselfInItsErrors) {
  auto read =
      from_text<ExportRequest>(R"({"source":"dsl","selection_id":"s","encoding":"auto","name":5})");
  ASSERT_FALSE(read);
  // Read without the tag, a plain number reaches the record's own reader, whose message names
  // FileExport.
  auto bare = from_text<FileExport>(R"(5)");
  ASSERT_FALSE(bare);
  EXPECT_NE(bare.error().message.find("struct FileExport"), std::string::npos)
      << bare.error().message;
}

}  // namespace
}  // namespace vorlane_desktop::module_service
