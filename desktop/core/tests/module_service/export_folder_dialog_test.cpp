/*
 * Runs the export folder dialog against a scripted framework and follows the choice to the places
 * that keep it. A picked folder is resolved, written to the remembered file and set on the
 * session, from where export_destination reads it back. The refusals are checked by the error code
 * and by the absence of any dialog.
 */
#include "vorlane_desktop/module_service/export_folder_dialog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../command_harness.hpp"
#include "ui_host_fixture.hpp"
#include "vorlane_desktop/module_service/export_folder.hpp"

namespace vorlane_desktop::module_service::testing {
namespace {

namespace stdfs = std::filesystem;

// Holds one activated panel and the session the tests act on; the remembered file lives in
// app_data_, apart from the folder to be picked.
class ExportFolderDialogTest : public UiHostTest {
 protected:
  void SetUp() override {
    open();
    stdfs::create_directories(app_data_);
    stdfs::create_directories(picked_);
    host_->set_export_folder_file(app_data_ / "export-folder.json");
    session_ = open_panel(false);
  }
  // The package is activated on the first call alone, so a later call opens another session of the
  // same panel. That is how a test gets a read-only session beside the first.
  std::string open_panel(bool read_only) {
    if (!panel_)
      panel_ = activate(ui_package("org.example.panel", {"panel.reader"}, {"export.run"}));
    auto grant = host_->open_ui(*panel_, read_only, {});
    EXPECT_TRUE(grant) << grant.error();
    auto ready = host_->ready(grant->session, panel_->id.str(), panel_->version.text(), {});
    EXPECT_TRUE(ready) << ready.error();
    return grant->session;
  }
  // Runs the awaited choice to its end on runtime_, so the tests can treat it as a plain call.
  vorlane_model::error::Result<vorlane_model::json::Value> choose(
      const std::string& call_id = "7") {
    return vorlane_desktop::testing::run_awaited(
        runtime_, choose_export_folder(*host_, framework_, runtime_, session_, call_id));
  }
  std::optional<stdfs::path> session_folder() {
    auto session = host_->session(session_);
    // The session's data is shared with the host, so it is read under its mutex and returned as a
    // copy.
    std::lock_guard lock((*session)->data_mutex);
    return (*session)->data.export_folder;
  }

  // These initialisers need modules_, which the base fixture has already built.
  stdfs::path app_data_ = modules_.folder() / "data";
  stdfs::path picked_ = modules_.folder() / "results";
  vorlane_desktop::testing::MemoryFramework framework_{modules_.folder()};
  std::optional<ModuleRef> panel_;
  std::string session_;
};

TEST_F(ExportFolderDialogTest, ACancelledDialogAnswersNullAndStoresNothing) {
  // No answer has been scripted, so the dialog comes back cancelled.
  auto answer = choose();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE((*answer)["data"].is_null());
  EXPECT_EQ((*answer)["api_version"], 1);
  EXPECT_EQ(framework_.titles(), std::vector<std::string>{kExportFolderTitle});
  EXPECT_EQ(framework_.starts(), std::vector<stdfs::path>{engine_->working_directory()})
      << "it opens where results would go";
  EXPECT_FALSE(stdfs::exists(app_data_ / "export-folder.json"));
  EXPECT_EQ(session_folder(), std::nullopt);
}

TEST_F(ExportFolderDialogTest, APickedFolderIsKeptCanonicalAndRemembered) {
  // Picking through a symbolic link shows that the resolved folder is what the reply, the session
  // and the file all hold.
  stdfs::create_directory_symlink(picked_, modules_.folder() / "link");
  framework_.answer_dialogs({}, modules_.folder() / "link");
  auto answer = choose();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["data"], picked_.string());
  EXPECT_EQ(session_folder(), picked_);
  EXPECT_EQ(remembered_export_folder(app_data_ / "export-folder.json"), picked_);
  EXPECT_EQ(host_->export_destination(**host_->session(session_)), picked_);
  ASSERT_TRUE(choose());
  EXPECT_EQ(framework_.starts().back(), picked_) << "the next dialog opens at the choice";
}

TEST_F(ExportFolderDialogTest, RefusalsOpenNoDialog) {
  framework_.answer_dialogs({}, picked_);
  // A call id must be a number other than zero: "0" and "12a" are both refused.
  expect_error(choose("0"), "module_frame_invalid");
  expect_error(choose("12a"), "module_frame_invalid");
  {
    auto session = host_->session(session_);
    // Holding the gate stands for another preparation in progress. It is freed at the end of the
    // block, so the next refusal has its own cause.
    auto held = (*session)->preparation_gate.try_acquire();
    ASSERT_TRUE(held);
    expect_error(choose(), "source_preparation_busy");
  }
  session_ = open_panel(true);
  expect_error(choose(), "module_probe_readonly");
  EXPECT_TRUE(framework_.titles().empty());
}

TEST_F(ExportFolderDialogTest, AFolderThatCannotBeRememberedIsNotKept) {
  // The parent folder "missing" does not exist, so the record cannot be written, and the session
  // must not keep a choice that was not saved.
  host_->set_export_folder_file(app_data_ / "missing/export-folder.json");
  framework_.answer_dialogs({}, picked_);
  expect_error(choose(), "export_folder_save_failed");
  EXPECT_EQ(session_folder(), std::nullopt);

  // The record still cannot be written, yet the error is about the folder: the pick is resolved
  // before anything is saved.
  framework_.answer_dialogs({}, modules_.folder() / "removed");
  expect_error(choose(), "file_not_found");
}

}  // namespace
}  // namespace vorlane_desktop::module_service::testing
