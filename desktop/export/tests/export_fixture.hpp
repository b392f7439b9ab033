#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dsl_package_fixture.hpp"
#include "vorlane_desktop/export_jobs/export_package.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::export_jobs::testing {

namespace stdfs = std::filesystem;

// The parse result is dereferenced without a check, so the literal must stay one that the codec
// accepts.
inline vorlane_module_contracts::manifest::ModuleRef test_module_ref() {
  return *vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleRef>(
      R"({"id":"org.example.export","version":"1.2.0","target":"x86_64-linux-gnu",)"
      R"("archive_sha256":"0000000000000000000000000000000000000000000000000000000000000000"})");
}

// Stands for the worker runtime's bound exporter: writes a fixed pair into
// the grant's output folder, as a verified run would leave it.
class FakeExporter final : public ModuleExporter {
 public:
  const vorlane_module_contracts::manifest::ModuleRef& module_ref() const override { return ref_; }
  vorlane_model::error::Result<vorlane_module_contracts::export_::ExportResultV1> run(
      const vorlane_module_contracts::export_::ExportGrantV1& grant,
      const vorlane_model::import::CancelToken& cancel, bool skip_signature,
      const ProgressCallback& progress) override {
    // Recorded ahead of every return, so a test can inspect the grant even when the run was told
    // to fail.
    grants.push_back(grant);
    skipped_signature = skip_signature;
    // A configured failure returns before the output folder is touched, so a failed run leaves no
    // files of its own.
    if (failure) return std::unexpected(*failure);
    auto output = grant.output.to_path();
    if (!output) return std::unexpected(output.error());
    std::ofstream(*output / "dictionary.mdx", std::ios::binary) << "mdx bytes";
    std::ofstream(*output / "dictionary.mdd", std::ios::binary) << "mdd bytes";
    if (after_writing) after_writing(*output);
    // The pair is on disk before progress is reported and cancellation checked. A callback that
    // cancels at 75 therefore ends the run with an error while both files are already in the
    // output folder.
    progress(75);
    if (auto checked = cancel.check(); !checked) return std::unexpected(checked.error());
    return vorlane_module_contracts::export_::ExportResultV1{};
  }

  std::vector<vorlane_module_contracts::export_::ExportGrantV1> grants;
  // Starts as true so that a test expecting false passes only after run() has stored the caller's
  // value.
  bool skipped_signature = true;
  std::optional<vorlane_model::error::AppError> failure;
  // What a module does to its output folder once the pair is in it.
  std::function<void(const std::filesystem::path& output)> after_writing;

 private:
  vorlane_module_contracts::manifest::ModuleRef ref_ = test_module_ref();
};

// A small finished package and the folders an export works with.
class ExportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(destination_);
    vorlane_model::entry::DictionaryMetadata metadata;
    metadata.title = title_;
    metadata.description = "About it";
    dsl_export::testing::build_package(package_folder_, metadata,
                                       {{{"alpha"}, "<p>one</p>"}, {{"beta"}, "<b>two</b>"}},
                                       {{"img/a.png", "PNGDATA"}});
    auto reader = vorlane_storage::package::PackageReader::open(package_folder_);
    // A fatal failure here leaves SetUp, and gtest then skips the test body, so no test runs with
    // an unfilled package_.
    ASSERT_TRUE(reader) << reader.error();
    package_ = PackageToExport{package_folder_, reader->manifest()};
  }

  vorlane_model::error::Result<std::filesystem::path> run_export(
      const ExportTarget& target, std::optional<std::string> name = std::nullopt,
      const vorlane_model::import::CancelToken& cancel = {},
      const ProgressCallback& progress = [](std::uint32_t) {}) {
    return export_package(target, package_, destination_, name, journal_, cancel, progress);
  }

  // The names in a folder, sorted.
  static std::vector<std::string> names_in(const stdfs::path& folder) {
    std::vector<std::string> names;
    // A missing folder counts as empty. SetUp does not create journal_, so expect_no_traces also
    // holds when a run never made that folder.
    if (!stdfs::exists(folder)) return names;
    for (const auto& entry : stdfs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  static mode_t mode_of(const stdfs::path& path) {
    struct stat info {};
    // lstat reports on a link itself, not on its target. The mask drops the file type and keeps
    // the permission, set-id and sticky bits.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  // Nothing hidden left in the destination, no journal file.
  void expect_no_traces(const std::string& label = {}) {
    for (const auto& name : names_in(destination_))
      EXPECT_FALSE(name.starts_with(".vorlane-export-")) << label << ": " << name;
    EXPECT_TRUE(names_in(journal_).empty()) << label;
  }

  // SetUp copies this into the package metadata, so a test class that wants another title must set
  // it before SetUp runs.
  std::string title_ = "Test Dict";
  // Must stay above the paths below, whose initialisers are built from it in declaration order.
  vorlane_testing::TestFolder folder_;
  stdfs::path package_folder_ = folder_ / "package";
  stdfs::path destination_ = folder_ / "out";
  stdfs::path journal_ = folder_ / "profile/staging/export-journal";
  PackageToExport package_;
};

}  // namespace vorlane_desktop::export_jobs::testing
