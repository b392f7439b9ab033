/*
 * Reads InstalledExport from JSON text and checks which fields may be left out, what they then
 * become, and which texts are refused.
 */
#include <gtest/gtest.h>

#include "vorlane_desktop/export_jobs/export_tasks.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::export_jobs {
namespace {

using vorlane_model::json::from_text;

TEST(InstalledExportRecord, ReadsWithItsDefaultsAndRefusals) {
  // The unknown key "extra" is ignored, a missing name stays empty and a missing target becomes
  // mdx.
  auto plain =
      from_text<InstalledExport>(R"({"dictionary_id":"d","dictionary_version":"v","extra":1})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->dictionary_id, "d");
  EXPECT_EQ(plain->dictionary_version, "v");
  EXPECT_FALSE(plain->name);
  EXPECT_EQ(plain->target, ExportFormat::mdx);
  auto named = from_text<InstalledExport>(
      R"({"dictionary_id":"d","dictionary_version":"v","name":"N","target":"dsl"})");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "N");
  EXPECT_EQ(named->target, ExportFormat::dsl);
  // Refused in turn: a missing dictionary_id, an unknown target, and a key given twice, where
  // neither value wins.
  for (const char* refused : {
           R"({"dictionary_version":"v"})",
           R"({"dictionary_id":"d","dictionary_version":"v","target":"zip"})",
           R"({"dictionary_id":"d","dictionary_id":"e","dictionary_version":"v"})",
       })
    EXPECT_FALSE(from_text<InstalledExport>(refused)) << refused;
}

}  // namespace
}  // namespace vorlane_desktop::export_jobs
