/*
 * Runs the host's preparation of the starter modules from packages on disk to active panels. Each
 * starter is probed through a page before it becomes active, so a fake page has to be alive during
 * the call whenever success is expected. The tests cover two calls at once, no folder to install
 * from, a module that was there first, and a new attempt after a failed probe.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "ui_host_fixture.hpp"
#include "vorlane_desktop/module_service/starter_plan.hpp"
#include "vorlane_modules/installer/probe_time_limit.hpp"

namespace vorlane_desktop::module_service::testing {
namespace {

using namespace std::chrono_literals;
using Answer = FakePage::Answer;

// The starters as UI modules, which a fake page can probe: the table asks
// only for their ids and capabilities.
class StarterPreparationTest : public UiHostTest {
 protected:
  void SetUp() override {
    // Creates the host, so it has to come before the starter folder is set on it.
    open();
    std::filesystem::create_directories(starters());
    host_->set_starter(starters());
  }
  std::filesystem::path starters() const { return modules_.folder() / "resources/starter"; }

  // Writes the table's first rows; three of them are the reader and the two importers.
  void write_starters(std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i) {
      const auto& row = kStarterPackages[i];
      ASSERT_TRUE(WorkerModuleRoot::write(
          ui_package(std::string(row.module_id), {std::string(row.capability)}),
          starters() / row.file_name));
    }
  }
  std::vector<std::string> active_ids() const {
    std::vector<std::string> ids;
    const auto snapshot = modules_.manager()->snapshot();
    for (const auto& [id, ref] : snapshot->active) ids.push_back(id.str());
    return ids;
  }
};

TEST_F(StarterPreparationTest, TwoCallsAtOnceInstallTheStartersOnce) {
  write_starters(kStarterPackages.size());
  FakePage page(*host_, Answer::ready);
  // Both calls run on threads of their own so that they can overlap. Each must succeed, though
  // only one of them has work to do.
  auto first = std::async(std::launch::async, [this] { return host_->prepare_starter(); });
  auto second = std::async(std::launch::async, [this] { return host_->prepare_starter(); });
  auto one = first.get();
  auto other = second.get();
  ASSERT_TRUE(one) << one.error();
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(active_ids().size(), 5u);
  // Five probes and not ten: the second call did not repeat the first one's work.
  EXPECT_EQ(page.seen().size(), 5u) << "each starter probed once";
  auto reader = host_->panel_reference("panel.reader");
  ASSERT_TRUE(reader) << reader.error();
  ASSERT_TRUE(*reader);
  EXPECT_EQ((*reader)->id.str(), "ru.brindlow.reader");
}

TEST_F(StarterPreparationTest, WithoutAStarterFolderNothingIsInstalled) {
  write_starters(3);
  // A folder that does not exist and no folder at all are both a quiet success.
  host_->set_starter(modules_.folder() / "resources/none");
  ASSERT_TRUE(host_->prepare_starter());
  host_->set_starter(std::nullopt);
  ASSERT_TRUE(host_->prepare_starter());
  EXPECT_TRUE(modules_.manager()->snapshot()->entries.empty());
}

TEST_F(StarterPreparationTest, AModuleInstalledByHandLeavesTheStartersAlone) {
  write_starters(3);
  activate(ui_package("org.example.panel"));
  // The page would answer a probe if one came, so an empty record means that none was sent.
  FakePage page(*host_, Answer::ready);
  ASSERT_TRUE(host_->prepare_starter());
  EXPECT_EQ(active_ids(), std::vector<std::string>{"org.example.panel"});
  EXPECT_TRUE(page.seen().empty());
}

// A panel that never got ready failed the first preparation; the next one
// installs the starters instead of leaving the installation without a
// reader for good.
TEST_F(StarterPreparationTest, AFailedFirstPreparationIsTriedAgain) {
  write_starters(3);
  {
    // No page exists yet to answer, so the probe has to run out; the shorter limit keeps that to
    // half a second and ends with the block.
    const vorlane_modules::installer::ScopedProbeTimeLimit limit(500ms);
    auto failed = host_->prepare_starter();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "module_ui_probe_timeout");
  }
  EXPECT_TRUE(active_ids().empty());
  FakePage page(*host_, Answer::ready);
  auto again = host_->prepare_starter();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(active_ids(),
            (std::vector<std::string>{"ru.brindlow.import.dsl", "ru.brindlow.import.mdx",
                                      "ru.brindlow.reader"}));
}

}  // namespace
}  // namespace vorlane_desktop::module_service::testing
