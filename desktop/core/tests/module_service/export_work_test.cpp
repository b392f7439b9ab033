/*
 * Asks the UI host for export work and checks when it agrees, with what file name, and what
 * happens to the staged selection. A file conversion goes through a panel session: stage registers
 * a file with the engine and lists its token in the session, and convert then spends that token. A
 * library export has no session and names an installed dictionary instead. The active modules
 * decide whether a conversion can start, so the tests open the host first and activate workers
 * step by step.
 */
#include "vorlane_desktop/export_jobs/export_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "scripted_import_executor.hpp"
#include "ui_host_fixture.hpp"
#include "vorlane_desktop/module_service/export_request.hpp"
#include "vorlane_model/jobs/import_request.hpp"

namespace vorlane_desktop::module_service::testing {
namespace {

namespace stdfs = std::filesystem;
using export_jobs::ExportFormat;
using export_jobs::InstalledExport;
using Source = ExportRequest::Source;

WorkerPackage worker(std::string id, std::string capability) {
  WorkerPackage package;
  package.module_id = std::move(id);
  package.provides = {std::move(capability)};
  // Only a package that provides export.mdict gets an export contract; importers keep the field's
  // default.
  if (package.provides[0] == "export.mdict") package.export_contract = 1;
  return package;
}

class ExportWorkTest : public UiHostTest {
 protected:
  stdfs::path destination() const { return modules_.folder() / "out"; }
  void SetUp() override { stdfs::create_directories(modules_.folder() / "out"); }

  // A converter panel's session holding one registered DSL or MDX source
  // under the importer `importer`.
  std::string stage(const std::string& importer, const std::string& name = "dict.dsl") {
    // Opened on first use and kept, so several staged files land in the same session.
    if (!converter_) {
      auto ref = modules_.install(ui_package("ru.brindlow.converter", {"panel.converter"}));
      EXPECT_TRUE(ref) << ref.error();
      auto grant = host_->open_ui(*ref, false, {});
      EXPECT_TRUE(grant) << grant.error();
      converter_ = *host_->session(grant->session);
    }
    const auto path = modules_.folder() / name;
    std::ofstream(path) << "#NAME \"x\"\n";
    vorlane_model::import::SourceSelection selection;
    selection.main = path;
    auto token = engine_->register_source(selection);
    EXPECT_TRUE(token) << token.error();
    std::lock_guard lock(converter_->data_mutex);
    // The session has to list the token with its importer, besides the engine's own registration:
    // convert is refused once the token has left this map.
    converter_->data.sources.emplace(
        *token, *vorlane_module_contracts::manifest::ModuleId::from_str(importer));
    return *token;
  }
  std::size_t staged_sources() const {
    std::lock_guard lock(converter_->data_mutex);
    return converter_->data.sources.size();
  }
  auto convert(Source source, const std::string& selection) {
    auto request = ExportRequest::files(
        source, {selection, vorlane_model::import::EncodingChoice::automatic(), std::nullopt});
    return host_->export_work(converter_, request, destination());
  }

  std::shared_ptr<UiSession> converter_;
};

TEST_F(ExportWorkTest, ADslSourceNeedsTheExportModuleAndItsImporter) {
  open();
  const auto selection = stage("org.example.dsl");
  expect_error(convert(Source::dsl, selection), "capability_unavailable");
  EXPECT_EQ(staged_sources(), 1u) << "nothing taken before the engine takes it";

  const auto exporter = activate(worker("org.example.export", "export.mdict"));
  // With the exporter alone the DSL importer is still missing, hence the same code with a message
  // about the import module.
  expect_error(convert(Source::dsl, selection), "capability_unavailable",
               "Установите совместимый модуль импорта");
  EXPECT_EQ(staged_sources(), 1u);

  // The exporter is passed along because the conversion needs both modules active at once.
  activate(worker("org.example.dsl", "import.dsl"), {exporter});
  auto work = convert(Source::dsl, selection);
  ASSERT_TRUE(work) << work.error();
  EXPECT_TRUE((*work)->direct());
  EXPECT_EQ((*work)->file_name(), "dictionary.mdx");
  EXPECT_EQ(staged_sources(), 0u) << "the engine owns the selection now";

  // A selection can be spent once. The modules are still active, so the code now speaks of the
  // selection and not of a capability.
  expect_error(convert(Source::dsl, selection), "module_selection_invalid",
               "Выберите источники в этой панели");
}

TEST_F(ExportWorkTest, AnMdxSourceBecomesDslWithoutAnExportModule) {
  open();
  activate(worker("org.example.mdx", "import.mdx"));
  const auto selection = stage("org.example.mdx", "dict.mdx");
  // Its MDX export would need the export module.
  expect_error(convert(Source::dsl, selection), "capability_unavailable");
  // Uses the token that the refused call above was given, so that refusal must have left the
  // selection staged.
  auto work = convert(Source::mdx, selection);
  ASSERT_TRUE(work) << work.error();
  EXPECT_EQ((*work)->file_name(), "dictionary.dsl");
  expect_error(convert(Source::mdx, selection), "module_selection_invalid");
}

TEST_F(ExportWorkTest, AClosedSessionExportsNothing) {
  open();
  activate(worker("org.example.mdx", "import.mdx"));
  const auto selection = stage("org.example.mdx", "dict.mdx");
  // converter_ still owns the session object after the close, so the host gets a valid pointer and
  // has to notice the closed state itself.
  host_->close(converter_->grant.session);
  expect_error(convert(Source::mdx, selection), "module_session_closed", "UI-сессия закрыта");
}

// A library dictionary, imported through the engine's scripted importer.
class LibraryExportTest : public ExportWorkTest {
 protected:
  void SetUp() override {
    // Creates the destination folder, which this override would otherwise skip.
    ExportWorkTest::SetUp();
    open(std::make_shared<vorlane_host::testing::ScriptedImportExecutor>());
    const auto path = modules_.folder() / "dict.dsl";
    std::ofstream(path) << "x";
    vorlane_model::import::SourceSelection selection;
    selection.main = path;
    auto token = engine_->register_source(selection);
    ASSERT_TRUE(token) << token.error();
    vorlane_model::jobs::ImportRequest request;
    request.api_version = 1;
    request.source_selection_id = *token;
    auto job = engine_->start_import(request);
    ASSERT_TRUE(job) << job.error();
    // The import runs in the background, so it is polled every 5 ms for up to 30 seconds. Running
    // out of time is not reported here; the catalog check below catches it, as it wants exactly
    // one dictionary.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      auto snapshot = engine_->job(*job);
      if (snapshot && !vorlane_model::jobs::is_unfinished(snapshot->stage)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto catalog = engine_->library_snapshot();
    ASSERT_EQ(catalog.dictionaries.size(), 1u);
    installed_.dictionary_id = catalog.dictionaries.front().dictionary_id;
    installed_.dictionary_version = catalog.dictionaries.front().dictionary_version;
  }
  // Works on a copy, so a target set for one call does not carry over to the next; without one,
  // the record's default target stands.
  auto export_library(std::optional<ExportFormat> target) {
    auto request = installed_;
    if (target) request.target = *target;
    return host_->export_work(nullptr, ExportRequest::library(request), destination());
  }
  InstalledExport installed_;
};

TEST_F(LibraryExportTest, WithoutATargetTheExportModuleWritesMdx) {
  // No export module to bind.
  expect_error(export_library(std::nullopt), "capability_unavailable");
  auto dsl = export_library(ExportFormat::dsl);
  ASSERT_TRUE(dsl) << dsl.error();
  EXPECT_FALSE((*dsl)->direct());
  EXPECT_EQ((*dsl)->file_name(), "dictionary.dsl");
  // Releases the work itself: dsl still holds a value afterwards, but a null pointer.
  dsl->reset();

  activate(worker("org.example.export", "export.mdict"));
  auto mdx = export_library(std::nullopt);
  ASSERT_TRUE(mdx) << mdx.error();
  EXPECT_EQ((*mdx)->file_name(), "dictionary.mdx");
}

}  // namespace
}  // namespace vorlane_desktop::module_service::testing
