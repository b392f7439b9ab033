/*
 * Tests how the folder for export results is chosen, resolved and remembered on disk.
 * settle_export_folder turns a pick into a canonical folder, remember_export_folder writes it as
 * one JSON record, and remembered_export_folder reads it back. export_destination_of then picks
 * between the session's folder, that record and the profile's folder. Injected file system errors
 * and a killed child process check that the old record survives a write that does not finish.
 */
#include "vorlane_desktop/module_service/export_folder.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::module_service {
namespace {

namespace stdfs = std::filesystem;
using vorlane_model::fs::FsCall;
using vorlane_module_contracts::wire::NativePathV1;

// A file that cannot be opened reads as an empty string, so a vanished record fails the
// comparisons and does not throw.
std::string read_text(const stdfs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Opening for output truncates, so each call replaces what the file held.
void write_text(const stdfs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Builds the expected bytes with the same path codec, so the tests do not spell out the encoding.
std::string record_of(const stdfs::path& folder) {
  return vorlane_model::json::to_compact(*NativePathV1::from_path(folder));
}

class ExportFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& folder : {app_data_, profile_, chosen_, remembered_})
      stdfs::create_directories(folder);
  }
  // Lists all entries, so a leftover temporary file shows up beside the record.
  std::vector<std::string> names_in_app_data() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(app_data_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  // Must stay the first member: the paths below are initialised from it in order of declaration.
  vorlane_testing::TestFolder folder_;
  stdfs::path app_data_ = folder_ / "vorlane";
  stdfs::path file_ = app_data_ / "export-folder.json";
  stdfs::path profile_ = folder_ / "work";
  stdfs::path chosen_ = folder_ / "chosen";
  stdfs::path remembered_ = folder_ / "remembered";
};

TEST_F(ExportFolderTest, TheDestinationIsTheSessionsThenTheRememberedThenTheProfilesFolder) {
  EXPECT_EQ(export_destination_of(std::nullopt, std::nullopt, profile_), profile_);
  EXPECT_EQ(export_destination_of(std::nullopt, file_, profile_), profile_) << "no file yet";
  write_text(file_, record_of(remembered_));
  EXPECT_EQ(export_destination_of(std::nullopt, file_, profile_), remembered_);
  EXPECT_EQ(export_destination_of(chosen_, file_, profile_), chosen_);
  // Both remembered and session folders exist up to here. Removing them one after the other walks
  // the choice down: chosen_, then remembered_, then profile_.
  stdfs::remove(chosen_);
  EXPECT_EQ(export_destination_of(chosen_, file_, profile_), remembered_)
      << "a session folder that went is skipped";
  stdfs::remove(remembered_);
  EXPECT_EQ(export_destination_of(chosen_, file_, profile_), profile_)
      << "a remembered folder that went is skipped";
}

TEST_F(ExportFolderTest, ARememberedFileThatIsNoUsableFolderIsIgnored) {
  const stdfs::path a_file = folder_ / "plain.txt";
  write_text(a_file, "x");
  // Each row spoils the record in one way, from broken JSON to a valid record followed by one more
  // byte. None may yield a folder, and none is reported as an error.
  const std::pair<const char*, std::string> rows[] = {
      {"bad JSON", "{"},
      {"another record", R"({"path":"/tmp"})"},
      {"a relative path", record_of("relative/folder")},
      {"a file", record_of(a_file)},
      {"a Windows path", R"({"encoding":"windows_utf16","value":"AAA="})"},
      {"trailing bytes", record_of(remembered_) + "x"},
  };
  for (const auto& [name, text] : rows) {
    write_text(file_, text);
    EXPECT_EQ(remembered_export_folder(file_), std::nullopt) << name;
  }
  // The same file with a sound record works again, so the rows were refused for their content.
  write_text(file_, record_of(remembered_));
  EXPECT_EQ(remembered_export_folder(file_), remembered_);
}

TEST_F(ExportFolderTest, ThePickedFolderIsSettledToItsCanonicalFolder) {
  stdfs::create_directory_symlink(chosen_, folder_ / "link");
  // The detour through the link and the trailing slash must both be gone from the result.
  auto through_link = settle_export_folder(folder_ / "link/../link/");
  ASSERT_TRUE(through_link) << through_link.error();
  EXPECT_EQ(*through_link, chosen_) << "the link's target is stored";

  // An existing file and a missing path get different codes, so the caller can tell a wrong kind
  // of pick from one that has vanished.
  write_text(folder_ / "plain.txt", "x");
  auto file = settle_export_folder(folder_ / "plain.txt");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, "export_folder_required");
  EXPECT_EQ(file.error().message, "Не удалось выполнить операцию UI-модуля");

  auto gone = settle_export_folder(folder_ / "removed");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "file_not_found");
}

TEST_F(ExportFolderTest, RememberingReplacesTheFileWithOneCompactRecord) {
  ASSERT_TRUE(remember_export_folder(file_, remembered_));
  ASSERT_TRUE(remember_export_folder(file_, chosen_));
  EXPECT_EQ(read_text(file_), record_of(chosen_)) << "replaced, never appended to";
  EXPECT_EQ(names_in_app_data(), std::vector<std::string>{"export-folder.json"});
}

TEST_F(ExportFolderTest, AFailedWriteLeavesTheOldFile) {
  ASSERT_TRUE(remember_export_folder(file_, remembered_));
  const std::string old = read_text(file_);
  struct Row {
    const char* name;
    FsCall kind;
    int error_number;
  };
  // One row for each step of a durable write: create the temporary, write it, flush it and rename
  // it over the old file.
  const Row rows[] = {{"the temporary's creation", FsCall::open, EACCES},
                      {"a write", FsCall::write, ENOSPC},
                      {"the flush", FsCall::fsync, EIO},
                      {"the rename", FsCall::rename, EIO}};
  for (const auto& row : rows) {
    vorlane_testing::FaultFileSystem faults;
    // Fails the first call of the row's kind with the given errno; calls of other kinds go
    // through.
    faults.fail_call(1, row.error_number, row.kind);
    vorlane_model::error::Result<void> written;
    {
      // The faulty file system is installed for this block alone, so the checks after it use the
      // normal one.
      vorlane_model::fs::ScopedFileSystem installed(faults);
      written = remember_export_folder(file_, chosen_);
    }
    ASSERT_FALSE(written) << row.name;
    EXPECT_EQ(written.error().code, "export_folder_save_failed") << row.name;
    EXPECT_EQ(written.error().message, "Не удалось запомнить папку результата");
    // Shows that the fault was really met; otherwise a refusal for some other reason could pass as
    // this row.
    EXPECT_EQ(faults.injected_failures(), 1u) << row.name;
    EXPECT_EQ(read_text(file_), old) << row.name;
    // A failed write must also clean up its temporary file, whichever step failed.
    EXPECT_EQ(names_in_app_data(), std::vector<std::string>{"export-folder.json"}) << row.name;
  }
}

TEST_F(ExportFolderTest, AKillBetweenTheTemporaryFileAndTheRenameLeavesTheOldFile) {
  ASSERT_TRUE(remember_export_folder(file_, remembered_));
  const std::string old = read_text(file_);
  // The kill needs a process of its own, as SIGKILL cannot be caught and would end the whole test
  // run.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vorlane_testing::FaultFileSystem faults;
    vorlane_model::fs::ScopedFileSystem installed(faults);
    faults.stop_at_step("durable_write.renaming");
    // Reached only if the stop did not happen. _exit keeps the child from returning into the test
    // runner, and either exit code fails the signal check in the parent.
    _exit(remember_export_folder(file_, chosen_) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Only death by SIGKILL proves that the child got as far as the rename step.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_EQ(read_text(file_), old);
  EXPECT_EQ(remembered_export_folder(file_), remembered_);
  // The complete temporary stays beside it, and a later write goes on.
  EXPECT_EQ(names_in_app_data().size(), 2u);
  ASSERT_TRUE(remember_export_folder(file_, chosen_));
  EXPECT_EQ(remembered_export_folder(file_), chosen_);
}

}  // namespace
}  // namespace vorlane_desktop::module_service
