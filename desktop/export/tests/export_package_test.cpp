/*
 * Runs exports against real folders and checks what ends up in the destination, what the caller is
 * told and whether work files remain. Exports go through the fixture's run_export, or through
 * export_package directly when the destination itself is under test. A fault file system,
 * installed for a scope, records calls or runs a hook at a named step, so that the half-done state
 * can be seen. Module exports use a fake exporter moved into the target, and the last tests check
 * when a target asks its binder for a module.
 */
#include "vorlane_desktop/export_jobs/export_package.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "export_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_desktop::export_jobs::testing {
namespace {

using ExportPackageTest = ExportFixture;

TEST_F(ExportPackageTest, ThreeExportsGiveTheTitleThenNumberedVariants) {
  for (int i = 0; i < 3; ++i) {
    // No name is given, so the title is used and a clash is solved by a number: the first export
    // takes "Test Dict", the second finds it taken and becomes "Test Dict (2)", the third "Test
    // Dict (3)".
    auto published = run_export(ExportTarget::dsl());
    ASSERT_TRUE(published) << published.error();
  }
  EXPECT_EQ(names_in(destination_),
            (std::vector<std::string>{"Test Dict", "Test Dict (2)", "Test Dict (3)"}));
  EXPECT_EQ(
      names_in(destination_ / "Test Dict (3)"),
      (std::vector<std::string>{"dictionary.ann", "dictionary.dsl", "dictionary.dsl.files.zip"}));
  expect_no_traces();
}

TEST_F(ExportPackageTest, AGivenNameIsTrimmedAndMustBeFree) {
  auto published = run_export(ExportTarget::dsl(), "  Mine  ");
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(published->filename(), "Mine");
  // Installed only after the first export has succeeded, so the recorded calls belong to the
  // refused export alone; the first one's own mkdir calls would otherwise fail the loop below.
  vorlane_testing::FaultFileSystem faults;
  {
    vorlane_model::fs::ScopedFileSystem installed(faults);
    auto refused = run_export(ExportTarget::dsl(), "Mine");
    // Unlike a title, a given name is never numbered: "Mine" clashes with the trimmed "  Mine  "
    // and is refused, with no "Mine (2)" made.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "export_destination_exists");
    EXPECT_EQ(refused.error().message, "Результат с таким именем уже существует");
  }
  // Refused before any work folder or journal was made.
  for (const auto& call : faults.recorded_calls())
    EXPECT_NE(call.kind, vorlane_model::fs::FsCall::mkdir) << call.path;
  EXPECT_EQ(names_in(destination_), std::vector<std::string>{"Mine"});
  expect_no_traces();
}

TEST_F(ExportPackageTest, InvalidGivenNamesAreRefused) {
  // In turn: a leading dot, a trailing dot, a reserved device name with an extension and one
  // without, a forbidden character, and 221 bytes, one over the longest accepted name.
  for (const std::string& name :
       std::vector<std::string>{".x", "x.", "aux.txt", "LPT1", "a\"b", std::string(221, 'n')}) {
    auto refused = run_export(ExportTarget::dsl(), name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().code, "export_name_invalid") << name;
    EXPECT_EQ(refused.error().message, "Некорректное имя результата");
  }
  EXPECT_TRUE(names_in(destination_).empty());
}

TEST_F(ExportPackageTest, ADestinationReachedThroughALinkIsResolvedFirst) {
  const auto link = folder_ / "link";
  stdfs::create_directory_symlink(destination_, link);
  vorlane_testing::FaultFileSystem faults;
  std::vector<std::string> during;
  // The hook lists the destination in mid-export, while the work folder still has its temporary
  // name; after publishing that name is gone and could not be checked.
  faults.at_step("export.journal.recorded", [&] { during = names_in(destination_); });
  vorlane_model::fs::ScopedFileSystem installed(faults);
  auto published = export_package(ExportTarget::dsl(), package_, link, std::nullopt, journal_, {},
                                  [](std::uint32_t) {});
  ASSERT_TRUE(published) << published.error();
  // The link was passed in, yet the answer names the real folder. The single entry seen during the
  // run shows that the work folder was made there too.
  EXPECT_EQ(published->parent_path(), stdfs::canonical(destination_));
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(during[0].starts_with(".vorlane-export-"));
  expect_no_traces();
}

TEST_F(ExportPackageTest, WorkFolderIsPrivateAndTheResultKeepsTheUmask) {
  // With umask 022 a folder asked for as 0777 comes out as 0755, the mode expected of the result.
  // The mask belongs to the whole process, so it is put back before the first ASSERT, which could
  // leave the test early.
  const mode_t previous = ::umask(022);
  vorlane_testing::FaultFileSystem faults;
  // Zero until the hook has run, so a step that is never reached fails the 0700 check instead of
  // passing unnoticed.
  mode_t work_mode = 0;
  faults.at_step("export.journal.recorded", [&] {
    for (const auto& name : names_in(destination_)) work_mode = mode_of(destination_ / name);
  });
  // Declared outside the scope so that the result outlives the installed file system; hence the
  // double dereference below, first the optional, then the result.
  std::optional<vorlane_model::error::Result<std::filesystem::path>> published;
  {
    vorlane_model::fs::ScopedFileSystem installed(faults);
    published = run_export(ExportTarget::dsl());
  }
  ::umask(previous);
  ASSERT_TRUE(*published) << published->error();
  EXPECT_EQ(work_mode, 0700u);
  EXPECT_EQ(mode_of(**published), 0755u);
}

TEST_F(ExportPackageTest, CancellingWhileWritingLeavesNothing) {
  vorlane_model::import::CancelToken cancel;
  // The first progress report cancels the token the export is running with, so the stop comes
  // after work has begun. Without any report the export would succeed and the next assertion would
  // fail.
  auto refused = run_export(ExportTarget::dsl(), std::nullopt, cancel,
                            [&](std::uint32_t) { cancel.cancel(); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "cancelled");
  EXPECT_TRUE(names_in(destination_).empty());
  expect_no_traces();
}

TEST_F(ExportPackageTest, TheExportModuleWritesThePair) {
  auto exporter = std::make_unique<FakeExporter>();
  // Taken before the move: the target then owns the exporter, and this pointer is good only as
  // long as `target` lives.
  auto* fake = exporter.get();
  const auto target = ExportTarget::module(std::move(exporter));
  EXPECT_EQ(target.file_name(), "dictionary.mdx");
  EXPECT_EQ(target.binding().module, test_module_ref());
  std::vector<std::uint32_t> reported;
  auto published = run_export(target, std::nullopt, {},
                              [&](std::uint32_t percent) { reported.push_back(percent); });
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(names_in(*published), (std::vector<std::string>{"dictionary.mdd", "dictionary.mdx"}));
  // Exactly one report may reach the caller; a repeated 75 or an added 100 would fail here.
  EXPECT_EQ(reported, std::vector<std::uint32_t>{75});
  EXPECT_FALSE(fake->skipped_signature);
  // One grant means that the module was run once for the export.
  ASSERT_EQ(fake->grants.size(), 1u);
  const auto& grant = fake->grants[0];
  EXPECT_EQ(*grant.package.to_path(), package_folder_);
  EXPECT_EQ(grant.dictionary_id, "dict");
  EXPECT_EQ(grant.dictionary_version, "v1");
  EXPECT_EQ(grant.content_sha256, package_.manifest.content_sha256);
  EXPECT_EQ(grant.output.to_path()->filename(), "pair");
  expect_no_traces();
}

TEST_F(ExportPackageTest, AnExportModuleErrorPassesUnchangedAndLeavesNothing) {
  auto exporter = std::make_unique<FakeExporter>();
  exporter->failure = vorlane_model::error::AppError("export_result_invalid",
                                                     "Экспортёр не подготовил пару MDX/MDD");
  const auto target = ExportTarget::module(std::move(exporter));
  auto refused = run_export(target);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "export_result_invalid");
  EXPECT_TRUE(names_in(destination_).empty());
  expect_no_traces();
}

// A module whose run left the work folder's "pair" a link to the folder
// it wrote (moved aside), or a copy of it: only the folder made for it may
// be published.
TEST_F(ExportPackageTest, PairFolderThatTheModuleSwappedIsNeverPublished) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "copy");
    auto exporter = std::make_unique<FakeExporter>();
    // Runs after the fake has written its files: "pair" is renamed to "pair.aside" and a link or a
    // copy takes its old path. The expected files can still be found there, so checking names
    // alone would not notice the swap.
    exporter->after_writing = [link](const std::filesystem::path& output) {
      auto aside = output;
      aside += ".aside";
      std::filesystem::rename(output, aside);
      if (link) {
        std::filesystem::create_directory_symlink(aside, output);
      } else {
        std::filesystem::copy(aside, output);
      }
    };
    const auto target = ExportTarget::module(std::move(exporter));
    auto refused = run_export(target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "export_result_invalid");
    EXPECT_EQ(refused.error().message, "Экспортёр не подготовил пару MDX/MDD");
    EXPECT_TRUE(names_in(destination_).empty());
    expect_no_traces();
  }
}

TEST_F(ExportPackageTest, BindingTheDslWriterNeedsNoModule) {
  bool asked = false;
  const ExporterBinder binder =
      [&](const auto& pinned) -> vorlane_model::error::Result<std::unique_ptr<ModuleExporter>> {
    asked = true;
    // A first bind has no recorded module to ask for, so the binder gets an empty reference.
    EXPECT_FALSE(pinned);
    return std::unexpected(vorlane_model::error::AppError(
        "capability_unavailable", "Нужен совместимый модуль экспорта MDX/MDD"));
  };
  auto dsl = ExportTarget::bind(ExportFormat::dsl, binder);
  ASSERT_TRUE(dsl);
  EXPECT_EQ(dsl->exporter(), nullptr);
  EXPECT_FALSE(asked);
  // MDX does need a module, and the binder's own error code comes back to the caller.
  EXPECT_EQ(ExportTarget::bind(ExportFormat::mdx, binder).error().code, "capability_unavailable");
  EXPECT_TRUE(asked);
}

TEST_F(ExportPackageTest, ARetryBindsExactlyTheRecordedModuleAgain) {
  std::vector<std::optional<vorlane_module_contracts::manifest::ModuleRef>> asked;
  const ExporterBinder binder =
      [&](const auto& pinned) -> vorlane_model::error::Result<std::unique_ptr<ModuleExporter>> {
    asked.push_back(pinned);
    return std::unique_ptr<ModuleExporter>(std::make_unique<FakeExporter>());
  };
  auto again = ExportTarget::rebind(ExportTargetBinding{test_module_ref()}, binder);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->binding().module, test_module_ref());
  auto dsl = ExportTarget::rebind(ExportTargetBinding{}, binder);
  ASSERT_TRUE(dsl);
  EXPECT_EQ(dsl->file_name(), "dictionary.dsl");
  // Two rebinds but one question: the empty binding stands for the DSL writer and never reaches
  // the binder, while the other passes on the recorded reference.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], test_module_ref());
}

}  // namespace
}  // namespace vorlane_desktop::export_jobs::testing
