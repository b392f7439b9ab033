/*
 * Takes a registered source through a direct export, which imports into a workspace of its own,
 * and checks that the library stays empty and that neither a finished nor a refused export leaves
 * a workspace behind.
 */
#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace vorlane_host::testing {
namespace {

namespace stdfs = std::filesystem;

TEST_F(EngineTest, DirectExportImportsOnceAndCleansUp) {
  open();
  auto token = register_file();
  auto made = host().direct_export_source(token, test_binding(), {});
  ASSERT_TRUE(made) << made.error();
  // Held in an optional so that reset() can end the source while the test goes on to look at its
  // paths.
  std::optional<direct_export::DirectExportSource> source(std::move(*made));
  const auto workspace = source->workspace();
  auto first = source->prepare({});
  ASSERT_TRUE(first) << first.error();
  const auto path = (*first)->path;
  auto second = source->prepare({});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->path, path);
  EXPECT_EQ(executor_->runs(), 1) << "only the first call imports";
  EXPECT_TRUE(host().library_snapshot().dictionaries.empty()) << "nothing enters the library";
  source.reset();
  EXPECT_FALSE(stdfs::exists(workspace));
  EXPECT_FALSE(stdfs::exists(path));
  // The token is not valid again once its source is gone.
  auto again = host().direct_export_source(token, test_binding(), {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "source_selection_expired");
}

TEST_F(EngineTest, DirectExportOfAnUnknownTokenLeavesNoWorkspace) {
  open();
  auto refused = host().direct_export_source("no-such-token", test_binding(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "source_selection_expired");
  // The staging folder itself must exist, or the iterator throws.
  for (const auto& entry : stdfs::directory_iterator(root_ / "staging"))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".source-")) << entry.path();
}

}  // namespace
}  // namespace vorlane_host::testing
