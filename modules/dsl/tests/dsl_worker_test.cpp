// The signed starter package as the host runs it: its canary under the
// worker probe, imports and archive inspections through the worker program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dsl_fixture.hpp"
#include "starter_package.hpp"
#include "vorlane_module_runtime/probe/worker_probe.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_dsl {
namespace {

using testing::read_bytes;
using testing::write_bytes;
using vorlane_model::import::ImportSink;

// What reached the host's sink, resources with the outbox file they came in.
class RecordingSink final : public ImportSink {
 public:
  vorlane_model::error::Result<void> push(vorlane_model::entry::ImportedEntry entry) override {
    entries.push_back(std::move(entry));
    return {};
  }
  vorlane_model::error::Result<void> resource(
      vorlane_model::import::ImportedResource resource) override {
    files[resource.key] = resource.path.filename().string();
    // The content is read during the call, so the checks made after the import do not depend on
    // the outbox file still being there.
    bytes[resource.key] = read_bytes(resource.path);
    return {};
  }
  vorlane_model::error::Result<void> diagnostic(
      vorlane_model::import::ImportDiagnostic diagnostic) override {
    diagnostics.push_back(std::move(diagnostic));
    return {};
  }
  std::vector<vorlane_model::entry::ImportedEntry> entries;
  std::vector<vorlane_model::import::ImportDiagnostic> diagnostics;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> bytes;
};

class DslWorkerTest : public ::testing::Test {
 protected:
  // Each test stages its own package. A fatal failure here keeps the test body from running, so
  // the tests may dereference module_ without checking it.
  void SetUp() override {
    module_ = testing::staged_starter(folder_ / "staging");
    ASSERT_NE(module_, nullptr);
  }
  // A writable copy of the staged version, as a probe would see it.
  std::shared_ptr<const vorlane_modules::package::StagedModule> copy(const std::string& name) {
    const auto target = folder_ / name;
    std::filesystem::copy(module_->root, target, std::filesystem::copy_options::recursive);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target)) {
      // Adds the owner's write bit and leaves the other permissions as they were. Without it a
      // file staged read-only could not be changed in the copy.
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
    // The record is copied whole, so the manifest and the module reference stay those of the
    // staged module; only the root and the lifetime are replaced below.
    auto copied = std::make_shared<vorlane_modules::package::StagedModule>(*module_);
    copied->root = target;
    copied->lifetime = nullptr;
    return copied;
  }
  // Declared before module_ because members are destroyed in reverse order: the module is released
  // while its staging folder still exists.
  vorlane_testing::TestFolder folder_;
  std::shared_ptr<const vorlane_modules::package::StagedModule> module_;
};

TEST_F(DslWorkerTest, TheStarterPassesItsCanary) {
  EXPECT_EQ(module_->manifest.module_id.str(), "ru.brindlow.import.dsl");
  EXPECT_EQ(module_->manifest.version.text(), "1.0.0");
  auto result = vorlane_module_runtime::probe::WorkerProbe().probe(module_, {}, {});
  ASSERT_TRUE(result) << result.error();
  // The comparison includes the order of the capabilities, not just their presence.
  EXPECT_EQ(result->capabilities, (std::vector<std::string>{"import.dsl", "inspect.dsl.archive"}));
}

TEST_F(DslWorkerTest, ACopyThatLostACardFailsItsCanary) {
  const auto broken = copy("broken");
  const auto sample = broken->root / "payload" / "probe" / "sample.dsl";
  std::string bytes = read_bytes(sample);
  // Cut the text after the first card (UTF-16LE "собака" starts the second).
  const std::string second = testing::utf16("собака", true);
  // The search gives a byte offset, since the sample is held as raw UTF-16 bytes and the needle is
  // encoded the same way. Everything before the second headword stays. If the word were missing,
  // resize would get npos and throw, so a changed sample cannot pass unnoticed.
  bytes.resize(bytes.find(second));
  write_bytes(sample, bytes);
  // The package is complete and its worker still runs; only the sample is shorter. The failure
  // therefore has to come from comparing what was imported with what the probe expects.
  auto result = vorlane_module_runtime::probe::WorkerProbe().probe(broken, {}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "worker_canary_failed");
  EXPECT_EQ(result.error().message, "Worker не воспроизвёл эталонные статьи и ресурсы");
  // The one card left before the cut was still imported and is counted in the error's details.
  EXPECT_EQ(result.error().details["entries"], 1);
}

TEST_F(DslWorkerTest, ArchiveMembersAreNeverWrittenUnderTheirOwnNames) {
  // Members named as the worker's own outbox files are: written under
  // their names they would clash with the batches and with each other.
  write_bytes(folder_ / "src" / "d.dsl",
              "a\n\t[s]records-1[/s] [s]res-1[/s] [s]sub/records-2[/s]\n");
  // Each member has its own content, so a mix-up between two files would show in the bytes and not
  // only in the number of resources.
  testing::write_zip(folder_ / "src" / "d.dsl.files.zip",
                     {{"records-1", "one"}, {"res-1", "two"}, {"sub/records-2", "three"}});
  RecordingSink sink;
  const vorlane_model::import::SourceSelection selection{
      folder_ / "src" / "d.dsl", {}, folder_ / "job" / "scratch", std::nullopt};
  auto summary = testing::invocation_of(*module_).execute_limited(
      selection, {vorlane_model::import::EncodingChoice::automatic()}, sink, {}, std::nullopt);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->entries, 1U);
  EXPECT_EQ(summary->resources, 3U);
  ASSERT_EQ(sink.entries.size(), 1U);
  // The keys are still the members' names, folder included, however the worker names the files it
  // hands over.
  EXPECT_EQ(sink.entries[0].resource_keys,
            (std::vector<std::string>{"records-1", "res-1", "sub/records-2"}));
  EXPECT_EQ(sink.bytes, (std::map<std::string, std::string>{
                            {"records-1", "one"}, {"res-1", "two"}, {"sub/records-2", "three"}}));
  // Nothing was unpacked beside the user's dictionary either.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "src" / "records-1"));
}

TEST_F(DslWorkerTest, AnArchiveIsListedAndOneMemberImported) {
  // Five members, of which two are dictionaries. The picture lies in a plain folder inside the
  // ZIP, named after its dictionary with .files added.
  testing::write_zip(folder_ / "pack.zip", {{"one.dsl", "a\n\tfirst\n"},
                                            {"two/two.dsl", "b\n\t[s]p.png[/s]\n"},
                                            {"two/two.dsl.files/p.png", "png"},
                                            {"two/two.ann", "Про второй"},
                                            {"readme.txt", "x"}});
  const auto invocation = testing::invocation_of(*module_);
  // Not const, because the chosen member is set only after the listing; the same selection then
  // serves both steps.
  vorlane_model::import::SourceSelection selection{
      folder_ / "pack.zip", {}, folder_ / "job" / "scratch", std::nullopt};
  auto grant = invocation.grant(selection, {vorlane_model::import::EncodingChoice::automatic()},
                                folder_ / "job" / "scratch");
  ASSERT_TRUE(grant) << grant.error();
  // Inspecting is called directly here, and the test makes the scratch folder for it first. The
  // tests that only call execute_limited do not create theirs.
  std::filesystem::create_directories(folder_ / "job" / "scratch");
  auto names = invocation.inspect(*grant, folder_ / "job" / "scratch", {});
  ASSERT_TRUE(names) << names.error();
  // Members are listed by their full path in the archive, and that same text goes back as
  // archive_member below.
  EXPECT_EQ(*names, (std::vector<std::string>{"one.dsl", "two/two.dsl"}));

  selection.archive_member = "two/two.dsl";
  RecordingSink sink;
  auto summary = invocation.execute_limited(
      selection, {vorlane_model::import::EncodingChoice::automatic()}, sink, {}, std::nullopt);
  ASSERT_TRUE(summary) << summary.error();
  ASSERT_EQ(sink.entries.size(), 1U);
  EXPECT_EQ(sink.entries[0].display_headword, "b");
  // The source is named by the member's path, not by pack.zip.
  EXPECT_EQ(sink.entries[0].source_name, "two/two.dsl");
  // The key is relative to the resource folder: two/two.dsl.files/p.png becomes p.png. The card of
  // one.dsl is not among the entries, so the choice of member held.
  EXPECT_EQ(sink.bytes, (std::map<std::string, std::string>{{"p.png", "png"}}));
}

TEST_F(DslWorkerTest, AFailedImportIsTheWorkersError) {
  // The archive with the parent step is the main file itself, so the whole import fails although
  // d.dsl in it is readable. The next test has the same kind of name in a resource archive, where
  // it costs only the media.
  testing::write_zip(folder_ / "src" / "d.zip", {{"../outside.png", "x"}, {"d.dsl", "a\n\tb\n"}});
  RecordingSink sink;
  const vorlane_model::import::SourceSelection selection{
      folder_ / "src" / "d.zip", {}, folder_ / "job" / "scratch", std::nullopt};
  auto summary = testing::invocation_of(*module_).execute_limited(
      selection, {vorlane_model::import::EncodingChoice::automatic()}, sink, {}, std::nullopt);
  ASSERT_FALSE(summary);
  // The code and the Russian message both have to cross from the worker process to the host's
  // result.
  EXPECT_EQ(summary.error().code, "unsafe_archive_path");
  EXPECT_EQ(summary.error().message, "ZIP содержит недопустимые имена или ссылки");
}

// Through the worker program: a dictionary with old Mac line ends gives its
// cards, and one whose resource archive is truncated or names a parent step
// gives its cards without that archive's media, with the archive's error
// among the job's diagnostics.
TEST_F(DslWorkerTest, TheCardsComeWhateverTheirLineEndsOrTheirMediaArchive) {
  // The same two cards as in plain, with every line feed replaced by a carriage return. Only the
  // first card names a resource.
  const std::string cr_only = "a\r\tb [s]p.png[/s]\rc\r\td\r";
  const std::string plain = "a\n\tb [s]p.png[/s]\nc\n\td\n";
  const auto good_archive = [](const std::filesystem::path& path) {
    testing::write_zip(path, {{"p.png", "png"}});
  };
  const auto truncated_archive = [](const std::filesystem::path& path) {
    testing::write_zip(path, {{"p.png", "png"}});
    // A ZIP keeps its directory at the end, so cutting the file in half loses it and no member can
    // be listed.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  };
  // A well-formed ZIP whose only fault is the member's name, so it reaches a different error than
  // the truncated one.
  const auto parent_step = [](const std::filesystem::path& path) {
    testing::write_zip(path, {{"../p.png", "png"}});
  };
  // The fixed start of the diagnostic; each failing row appends the archive's own error text to
  // it.
  const std::string lost = "Файлы ресурсов словаря не прочитаны: ";
  const struct {
    const char* name;
    std::string dsl;
    // Each lambda has its own type, and std::function lets one field hold them all.
    std::function<void(const std::filesystem::path&)> archive;
    std::string diagnostic;  // empty: the media came
  } rows[] = {
      {"CR line ends", cr_only, good_archive, ""},
      {"truncated archive", plain, truncated_archive, lost + "Не удалось прочитать ZIP"},
      {"parent step", plain, parent_step, lost + "ZIP содержит недопустимые имена или ссылки"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row gets a folder of its own, so the archive of one row never lies beside the
    // dictionary of another.
    const auto source = folder_ / row.name;
    write_bytes(source / "d.dsl", row.dsl);
    row.archive(source / "d.dsl.files.zip");
    RecordingSink sink;
    const vorlane_model::import::SourceSelection selection{
        source / "d.dsl", {}, source / "job" / "scratch", std::nullopt};
    auto summary = testing::invocation_of(*module_).execute_limited(
        selection, {vorlane_model::import::EncodingChoice::automatic()}, sink, {}, std::nullopt);
    ASSERT_TRUE(summary) << summary.error();
    // Holds for all rows: the state of the archive must not change the number of cards or their
    // headwords.
    ASSERT_EQ(sink.entries.size(), 2U);
    EXPECT_EQ(sink.entries[0].display_headword, "a");
    EXPECT_EQ(sink.entries[1].display_headword, "c");
    if (row.diagnostic.empty()) {
      EXPECT_TRUE(sink.diagnostics.empty());
      EXPECT_EQ(sink.entries[0].resource_keys, std::vector<std::string>{"p.png"});
      EXPECT_EQ(sink.bytes, (std::map<std::string, std::string>{{"p.png", "png"}}));
      continue;
    }
    // Exactly one diagnostic for the archive as a whole, and it is also what the summary counts as
    // its single warning.
    ASSERT_EQ(sink.diagnostics.size(), 1U);
    EXPECT_EQ(sink.diagnostics[0].code, "dsl_resources_unreadable");
    EXPECT_EQ(sink.diagnostics[0].message, row.diagnostic);
    // Names the archive, not the dictionary, and without its folder.
    EXPECT_EQ(sink.diagnostics[0].source_name, "d.dsl.files.zip");
    EXPECT_EQ(summary->warnings, 1U);
    // With no media the name p.png resolves to nothing: the card gets no key, and the html marks
    // the name as missing instead of dropping it.
    EXPECT_TRUE(sink.entries[0].resource_keys.empty());
    EXPECT_NE(sink.entries[0].html.find("dsl-missing-resource"), std::string::npos);
    EXPECT_TRUE(sink.bytes.empty());
  }
}

}  // namespace
}  // namespace vorlane_dsl
