/*
 * Pins how a package manifest is written to JSON and read back. The tests share one sample
 * manifest: its pretty and compact texts are compared with the original after reading, and parsed
 * trees are compared regardless of layout and key order. A table then edits single fragments of
 * the compact text and states whether the result reads or which exact error it gives. Those
 * fragments are literal pieces of the writer's output, so a change to the sample's values or to
 * the key order may have to be carried into the table.
 */
#include <gtest/gtest.h>

#include "record_test_support.hpp"
#include "vorlane_model/package/package_manifest.hpp"

namespace vorlane_model::package {
namespace {

using json::from_text;
using json::to_compact;
using testing::expect_reads;
using testing::kNotJson;
using testing::kReads;

// schema_version, normalization_version and the importer fields are not set here, so the expected
// texts below also pin their defaults. The reader table searches for values such as "entries":3
// literally.
PackageManifest sample_manifest() {
  PackageManifest manifest;
  manifest.package = PackageMetadata::make("dict_1", "v-1");
  manifest.package.metadata.title = "Словарь";
  manifest.content_sha256 = std::string(64, 'a');
  manifest.content_bytes = 4096;
  manifest.entries = 3;
  manifest.resources = 0;
  return manifest;
}

TEST(PackageMetadataJsonTest, NewMetadataCompactText) {
  // Empty metadata strings are written as "" and not left out.
  EXPECT_EQ(to_compact(PackageMetadata::make("d", "v")),
            R"({"dictionary_id":"d","dictionary_version":"v","importer_id":"builtin.import.dsl",)"
            R"("importer_version":"0.1.0","metadata":{"title":"","description":"",)"
            R"("index_language":"","contents_language":"","source_encoding":""}})");
}

TEST(PackageManifestJsonTest, PrettyManifestBytes) {
  EXPECT_EQ(json::to_pretty(sample_manifest()),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"normalization_version\": \"normalization-v1\",\n"
            "  \"package\": {\n"
            "    \"dictionary_id\": \"dict_1\",\n"
            "    \"dictionary_version\": \"v-1\",\n"
            "    \"importer_id\": \"builtin.import.dsl\",\n"
            "    \"importer_version\": \"0.1.0\",\n"
            "    \"metadata\": {\n"
            "      \"title\": \"Словарь\",\n"
            "      \"description\": \"\",\n"
            "      \"index_language\": \"\",\n"
            "      \"contents_language\": \"\",\n"
            "      \"source_encoding\": \"\"\n"
            "    }\n"
            "  },\n"
            "  \"content_sha256\": \"" +
                std::string(64, 'a') +
                "\",\n"
                "  \"content_bytes\": 4096,\n"
                "  \"entries\": 3,\n"
                "  \"resources\": 0\n"
                "}");
  // The reader's result equals a manifest only if it holds a value, so a read error fails this
  // comparison too.
  EXPECT_EQ(from_text<PackageManifest>(json::to_pretty(sample_manifest())), sample_manifest());
  EXPECT_EQ(from_text<PackageManifest>(to_compact(sample_manifest())), sample_manifest());
}

TEST(PackageManifestJsonTest, ValuesCompareWhateverTheLayout) {
  auto pretty = json::parse_value(json::to_pretty(sample_manifest()));
  ASSERT_TRUE(pretty);
  EXPECT_EQ(*pretty, json::to_value(sample_manifest()));
  // The keys stand in reverse order at each of the three levels, so equality here cannot depend on
  // the order in which they were read.
  auto reordered = json::parse_value(
      R"({"resources":0,"entries":3,"content_bytes":4096,"content_sha256":")" +
      std::string(64, 'a') +
      R"(","package":{"metadata":{"source_encoding":"","contents_language":"",)"
      R"("index_language":"","description":"","title":"Словарь"},"importer_version":"0.1.0",)"
      R"("importer_id":"builtin.import.dsl","dictionary_version":"v-1","dictionary_id":"dict_1"},)"
      R"("normalization_version":"normalization-v1","schema_version":1})");
  ASSERT_TRUE(reordered);
  EXPECT_EQ(*reordered, json::to_value(sample_manifest()));
}

// The compact text of the sample with `from` replaced by `to`.
std::string manifest_with(std::string_view from, std::string_view to) {
  // A fragment that is absent fails the test, so a row cannot quietly read the untouched sample.
  return testing::replaced_once(to_compact(sample_manifest()), from, to);
}

TEST(PackageManifestJsonTest, ReaderTable) {
  // Reading checks types and ranges but does not judge versions: schema version 2 and
  // normalization-v9 both read. The u32 limit lies between 4294967295, which reads, and
  // 4294967296, which does not. In the content_sha256 row the old digest moves under the unknown
  // key x, leaving null as the value under test.
  expect_reads<PackageManifest>({
      {manifest_with(R"("entries":3)", R"("entries":3,"extra":{"a":null})"), kReads},
      {manifest_with(R"("title":)", R"("note":[1,2],"title":)"), kReads},
      {manifest_with(R"("normalization-v1")", R"("normalization-v9")"), kReads},
      {manifest_with(R"("schema_version":1)", R"("schema_version":2)"), kReads},
      {manifest_with(R"("schema_version":1)", R"("schema_version":4294967295)"), kReads},
      {manifest_with(R"("schema_version":1)", R"("schema_version":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {manifest_with(R"(,"resources":0)", ""), "missing field `resources`"},
      {manifest_with(R"("entries":3)", R"("entries":"3")"),
       R"(invalid type: string "3", expected u64)"},
      {manifest_with(R"("content_bytes":4096)", R"("content_bytes":-1)"),
       "invalid value: integer `-1`, expected u64"},
      {manifest_with(R"("content_bytes":4096)", R"("content_bytes":4096.5)"),
       "invalid type: floating point `4096.5`, expected u64"},
      {manifest_with(R"("content_sha256":)", R"("content_sha256":null,"x":)"),
       "invalid type: null, expected a string"},
      {manifest_with(R"("description":"")", R"("description":"","description":"")"),
       "duplicate field `description`"},
      {manifest_with(R"("importer_id":)", R"("importer_id":"a","importer_id":)"),
       "duplicate field `importer_id`"},
  });
  // The extra keys are gone when the manifest is written again.
  auto with_extra =
      from_text<PackageManifest>(manifest_with(R"("entries":3)", R"("entries":3,"x":1)"));
  ASSERT_TRUE(with_extra);
  // Unknown keys are skipped and not stored, so a manifest from a writer with more fields loses
  // them once it is rewritten.
  EXPECT_EQ(to_compact(*with_extra), to_compact(sample_manifest()));
}

}  // namespace
}  // namespace vorlane_model::package
