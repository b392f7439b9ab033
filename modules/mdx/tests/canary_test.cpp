/*
 * Tests the module as it is shipped: first what its manifest declares, then a full run of its
 * worker on the bundled sample. The probe has to accept the intact module and reject one whose
 * sample data was altered, which shows that it really compares results.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mdx_module_folder.hpp"
#include "quillet_testing/mdict_writer.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_module_runtime/probe/worker_probe.hpp"

namespace vorlane_mdx_import::testing {
namespace {

TEST(MdxModuleTest, TheManifestIsTheStarterOfTheImportCapability) {
  const MdxModuleFolder module;
  const auto& manifest = module.manifest();
  EXPECT_EQ(manifest.module_id.str(), "ru.brindlow.import.mdx");
  EXPECT_EQ(manifest.version.text(), "1.0.0");
  EXPECT_EQ(manifest.target, vorlane_module_contracts::compatibility::kCoreTarget);
  // The probe below must report this same list, so the two checks change together.
  EXPECT_EQ(manifest.provides, std::vector<std::string>{"import.mdx"});
  EXPECT_EQ(manifest.requirements.worker_protocol, 1U);
  EXPECT_EQ(manifest.requirements.import_contract, 1U);
}

TEST(MdxModuleTest, TheShippedCanaryPassesTheWorkerProbeAndABrokenCopyFails) {
  vorlane_module_runtime::probe::WorkerProbe probe;
  const MdxModuleFolder module;
  auto passed = probe.probe(module.staged(), {}, {});
  ASSERT_TRUE(passed) << passed.error();
  EXPECT_EQ(passed->capabilities, std::vector<std::string>{"import.mdx"});

  // The picture gone from the sample MDD: the import no longer delivers
  // what probe.json expects.
  MdxModuleFolder broken;
  quillet_testing::MdictSpec mdd;
  // Marked as Mdd because the file takes the place of a resource volume.
  mdd.kind = quillet::types::FileKind::Mdd;
  broken.replace_payload_file(
      "probe/sample.mdd", quillet_testing::build_mdict(mdd, {{"\\cat.mp3", "ID3 canary sound"}}));
  auto failed = probe.probe(broken.staged(), {}, {});
  ASSERT_FALSE(failed);
  // The exact code tells a wrong result apart from a worker that failed for some other reason.
  EXPECT_EQ(failed.error().code, "worker_canary_failed");
  EXPECT_EQ(failed.error().message, "Worker не воспроизвёл эталонные статьи и ресурсы");
}

}  // namespace
}  // namespace vorlane_mdx_import::testing
