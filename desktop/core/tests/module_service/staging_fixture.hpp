/*
 * Sets up a UI host with an open panel and lets tests stage import sources through it. SetUp opens
 * the host over a ListingImporter, installs and activates the packages, and brings the panel to
 * ready. A test then writes files with source, builds request text with dropped, password or
 * choice, and passes it to prepare or staged. The remaining helpers look at what is left in the
 * session, the engine and the staging folder, so a leftover in one place can be told from the
 * others.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../command_harness.hpp"
#include "fixed_binding_importer.hpp"
#include "ui_host_fixture.hpp"
#include "vorlane_desktop/module_service/prepare_source.hpp"
#include "vorlane_desktop/module_service/serve_call.hpp"
#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_model/json/writer.hpp"

namespace vorlane_desktop::module_service::testing {

namespace stdfs = std::filesystem;
using Json = vorlane_model::json::Value;

// The engine's importer for staging tests: what the DSL importer lists when
// it inspects an archive, and a hook run while it does.
class ListingImporter final : public vorlane_host::testing::FixedBindingImporter {
 public:
  ListingImporter() : FixedBindingImporter(vorlane_host::testing::test_binding()) {}

  void list(std::optional<std::vector<std::string>> names) {
    std::lock_guard lock(mutex_);
    listed_ = std::move(names);
  }
  // The hook runs in the middle of an inspection, on the inspecting thread, so a test can act
  // while a preparation is under way.
  void on_inspect(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  [[nodiscard]] std::vector<vorlane_model::import::SourceSelection> inspected() const {
    std::lock_guard lock(mutex_);
    return inspected_;
  }

  vorlane_model::error::Result<std::optional<std::vector<std::string>>> inspect_archive(
      const vorlane_module_contracts::manifest::ImportBinding&,
      const vorlane_model::import::SourceSelection& selection,
      const vorlane_model::import::ImportOptions&,
      const vorlane_model::import::CancelToken&) const override {
    std::function<void()> hook;
    std::optional<std::vector<std::string>> listed;
    {
      // Copies everything under the lock and leaves the block before the hook runs. The mutex is
      // not recursive, so a hook that calls list or inspected would deadlock otherwise. A list set
      // by the hook counts from the next inspection, since listed is already taken.
      std::lock_guard lock(mutex_);
      inspected_.push_back(selection);
      hook = hook_;
      listed = listed_;
    }
    // The scratch folder has to exist by the time an archive is inspected.
    EXPECT_TRUE(stdfs::is_directory(selection.scratch_dir)) << selection.scratch_dir;
    if (hook) hook();
    return listed;
  }
  // Staging never imports.
  vorlane_model::error::Result<vorlane_model::import::ImportSummary> execute(
      const vorlane_module_contracts::manifest::ImportBinding&,
      const vorlane_model::import::SourceSelection&, const vorlane_model::import::ImportOptions&,
      vorlane_model::import::ImportSink&,
      const vorlane_model::import::CancelToken&) const override {
    return std::unexpected(vorlane_model::error::AppError("import_failed", "not in these tests"));
  }

 private:
  // Mutable because inspect_archive is const and still has to lock and record.
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> listed_;                         // guarded by mutex_
  std::function<void()> hook_;                                             // guarded by mutex_
  mutable std::vector<vorlane_model::import::SourceSelection> inspected_;  // guarded by mutex_
};

inline WorkerPackage importer_package(std::string id, std::string capability,
                                      std::vector<std::string> extensions) {
  WorkerPackage package;
  package.module_id = std::move(id);
  package.provides = {std::move(capability)};
  package.source_filters = {{"Словари", std::move(extensions), true}};
  return package;
}

// A ready panel over the DSL and MDX importers (and any others a test
// adds), with the engine importing through a ListingImporter.
class StagingTest : public UiHostTest {
 protected:
  void SetUp() override {
    importer_ = std::make_shared<ListingImporter>();
    open(importer_);
    std::vector<ModuleRef> refs;
    for (const auto& package : packages()) {
      auto ref = modules_.install(package);
      ASSERT_TRUE(ref) << ref.error();
      refs.push_back(*ref);
      // open_panel looks the reference up by module id, so this has to be filled before the panel
      // opens.
      refs_.emplace(package.module_id, *ref);
    }
    ASSERT_TRUE(modules_.activate(refs));
    panel_ = open_panel("org.test.panel");
    stdfs::create_directories(sources());
  }

  // An override can add packages but must keep org.test.panel, because SetUp opens it and refs_.at
  // throws for an unknown id.
  virtual std::vector<WorkerPackage> packages() const {
    return {ui_package("org.test.panel", {"panel.reader"}, {"jobs.import", "library.read"}),
            ui_package("ru.brindlow.converter", {"panel.converter"}, {"jobs.import"}),
            importer_package("ru.brindlow.import.dsl", "import.dsl", {"dsl"}),
            importer_package("ru.brindlow.import.mdx", "import.mdx", {"mdx"}),
            importer_package("org.test.import.text", "import.text", {"txt"})};
  }

  std::string open_panel(const std::string& module_id) {
    const auto& ref = refs_.at(module_id);
    auto grant = host_->open_ui(ref, false, nullptr);
    EXPECT_TRUE(grant) << grant.error();
    // A refused grant has already failed the test; the empty id avoids reading it.
    if (!grant) return {};
    EXPECT_TRUE(host_->ready(grant->session, module_id, ref.version.text(), nullptr));
    return grant->session;
  }
  std::shared_ptr<UiSession> session(const std::string& id) const {
    return host_->session(id).value();
  }

  stdfs::path sources() const { return modules_.folder() / "sources"; }
  // Needs the folder that SetUp creates. Binary mode keeps the bytes as given, and the temporary
  // stream is closed at the end of its statement, so the file is complete on return.
  stdfs::path source(const std::string& name, const std::string& content = "#NAME \"x\"\n") const {
    const auto path = sources() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // data is pasted in as JSON text: null gives {"request":{"api_version":1,"data":null}}.
  static std::string envelope(const std::string& data) {
    return R"({"request":{"api_version":1,"data":)" + data + "}}";
  }
  // encoding is raw JSON too, so a string must bring its own quotes, while the paths are escaped
  // by dump.
  static std::string dropped(const std::vector<stdfs::path>& paths,
                             const std::string& encoding = "null") {
    Json list = Json::array();
    for (const auto& path : paths) list.push_back(path.string());
    return envelope(R"({"kind":"dropped","archive_encoding":)" + encoding + R"(,"paths":)" +
                    list.dump() + "}");
  }
  static std::string password(const std::string& text) {
    return envelope(R"({"kind":"password","password":)" + Json(text).dump() + "}");
  }
  static std::string choice(std::size_t id) {
    return envelope(R"({"kind":"archive_choice","id":)" + std::to_string(id) + "}");
  }

  // Works on the fixture's own panel. Two strings mean arguments and call id; to name another
  // panel, give all three.
  vorlane_model::error::Result<Json> prepare(const std::string& args,
                                             const std::string& call_id = "1") {
    return prepare(panel_, args, call_id);
  }
  vorlane_model::error::Result<Json> prepare(const std::string& panel, const std::string& args,
                                             const std::string& call_id) {
    // Kept in a member and passed from there, so a test can look at it after the call. Text that
    // is not JSON makes value() throw.
    last_args_ = vorlane_model::json::parse_value(args).value();
    return ::vorlane_desktop::testing::run_awaited(
        runtime_, prepare_import_source(*host_, framework_, runtime_, panel, call_id, last_args_));
  }
  // The reply's data, failing the test on an error.
  Json staged(const std::string& args) {
    auto value = prepare(args);
    EXPECT_TRUE(value) << args << ": " << value.error();
    return value ? (*value)["data"] : Json();
  }

  // "discard_import_source" with no selection id: the reply's data.
  Json discard(const std::string& panel) {
    // Goes through serve_call by command name, where prepare calls its function directly. A failed
    // call gives the string failed, which differs from a null reply.
    auto value = serve_call(*host_, panel, "1", "discard_import_source",
                            vorlane_model::json::parse_value(envelope("null")).value(),
                            shell::system_spawner());
    EXPECT_TRUE(value) << value.error();
    return value ? (*value)["data"] : Json("failed");
  }

  bool pending(const std::string& panel) const {
    // Declared before the lock, held is destroyed after it, so the session outlives the use of its
    // mutex. pending_source has a mutex of its own, apart from data_mutex.
    auto held = session(panel);
    std::lock_guard lock(held->pending_source_mutex);
    return held->pending_source != nullptr;
  }
  std::size_t selections(const std::string& panel) const {
    auto held = session(panel);
    std::lock_guard lock(held->data_mutex);
    return held->data.sources.size();
  }
  std::size_t engine_sources() const {
    std::lock_guard lock(engine_->inner()->sources_mutex);
    return engine_->inner()->registered_sources.size();
  }
  // Refers into the engine's own table, so the result must not be used after that source is
  // removed.
  const vorlane_host::RegisteredSource& engine_source(const std::string& id) const {
    return engine_->inner()->registered_sources.at(id);
  }
  // The staging workspaces the engine has made and not yet removed.
  std::vector<std::string> workspaces() const {
    // Other entries in the staging folder are skipped by prefix. The order is whatever the
    // directory gives, so a test must not rely on it.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(profile() / "staging")) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(".source-")) names.push_back(name);
    }
    return names;
  }

  std::shared_ptr<ListingImporter> importer_;
  // Declared ahead of framework_, which takes its path on construction.
  vorlane_testing::TestFolder dialog_folder_;
  std::map<std::string, ModuleRef> refs_;
  ::vorlane_desktop::testing::MemoryFramework framework_{dialog_folder_.path()};
  std::string panel_;
  Json last_args_;  // the request of the last preparation, as the call left it
};

}  // namespace vorlane_desktop::module_service::testing
