/*
 * Restores a backup over an existing profile, and finishes or undoes a restore that stopped
 * halfway. A restore checks the backup, builds a staged copy beside the profile, then sets the old
 * profile aside under a preserved name and moves the copy in. A journal names both folders while
 * this goes on, and recovery chooses its step from the journal and from which folders exist. The
 * scenes build these states on disk, and a fault file system stands in where a flush must fail or
 * calls are counted.
 */
#include "vorlane_host/profile/restore.hpp"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "profile_fixture.hpp"
#include "vorlane_host/profile/backup.hpp"
#include "vorlane_host/profile/backup_verification.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_host/profile/restore_journal.hpp"
#include "vorlane_host/profile/transition_recovery.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::profile_upgrade {
namespace {

using profile_test::capabilities;
using profile_test::count_prefixed;
using profile_test::make_profile;
using profile_test::read_file;
using profile_test::snapshot;
using profile_test::tree_difference;
using profile_test::write_file;
namespace stdfs = std::filesystem;

// A profile with its own content and a backup of another profile beside it.
struct RestoreScene {
  vorlane_testing::TestFolder folder;
  stdfs::path profile = folder / "profile";
  stdfs::path backup;
  profile_test::Tree old_profile;
  profile_test::Tree backed_up;  // the backup's listed files

  // The job's source text is changed before the backup is made, so the backup and the later
  // profile differ in a plain file. Otherwise a restore that left this file alone could go
  // unnoticed.
  RestoreScene() {
    make_profile(folder / "source");
    write_file(folder / "source/staging/job-a/input/words.dsl", "#NAME restored");
    auto made = backup_locked(folder / "source", capabilities(), {});
    EXPECT_TRUE(made) << made.error();
    backup = made->folder;
    backed_up = snapshot(backup);
    // The receipt describes the other files and is not among them, so a restored profile must not
    // contain it.
    backed_up.erase("backup.json");
    make_profile(profile);
    old_profile = snapshot(profile);
  }

  // Changes only the receipt and leaves the backup's files alone, so the two can be made to
  // disagree. The receipt must still exist and parse, as value() throws otherwise.
  void rewrite_receipt(const std::function<void(ProfileBackupReceipt&)>& change) {
    auto receipt = parse_receipt(read_file(backup / "backup.json")).value();
    change(receipt);
    write_file(backup / "backup.json", receipt_text(receipt));
  }
};

TEST(RestoreTest, SwapsInAVerifiedCopyAndPreservesTheOldProfile) {
  RestoreScene scene;
  auto restored = restore_profile_backup(scene.profile, scene.backup);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(tree_difference(scene.backed_up, snapshot(scene.profile)), "");
  EXPECT_EQ(tree_difference(scene.old_profile, snapshot(restored->preserved)), "");
  EXPECT_EQ(restored->preserved.parent_path(), scene.folder.path());
  EXPECT_TRUE(restored->preserved.filename().string().starts_with("vorlane-preserved-"));
  struct stat info {};
  ASSERT_EQ(::stat(restored->preserved.c_str(), &info), 0);
  // The mask keeps the permission bits alone; 0700 gives access to the owner and to nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  auto receipt = parse_receipt(read_file(scene.backup / "backup.json")).value();
  EXPECT_EQ(restored->backup_id, receipt.backup_id);
  EXPECT_EQ(restored->created_unix_seconds, receipt.created_unix_seconds);
  // The journal has to go once the swap is done, because recovery acts on any journal it finds.
  EXPECT_FALSE(stdfs::exists(journal_path(scene.profile).value()));
  EXPECT_EQ(count_prefixed(scene.folder.path(), ".vorlane-restore-"), 0);
  // The restored profile opens.
  EXPECT_TRUE(prepare_profile_upgrade(scene.profile, capabilities(), {}));
}

TEST(RestoreTest, RefusesBadBackupsBeforeStagingAnything) {
  struct Case {
    const char* name;
    std::function<void(RestoreScene&)> spoil;
    const char* code;
  };
  // Points the first listed file at another path and keeps its size and hash. The cases using it
  // expect profile_backup_invalid, not profile_backup_corrupt, so the path is judged before any
  // content is compared.
  auto listed = [](ProfileBackupReceipt& receipt, const char* path) {
    receipt.files[0].relative_path =
        vorlane_module_contracts::wire::NativePathV1::from_path(path).value();
  };
  // Two codes split the damage: "corrupt" means that the bytes on disk do not match the receipt,
  // "invalid" that the receipt or the kind of file breaks a rule. A missing receipt and a module
  // folder inside the profile have codes of their own.
  const Case cases[] = {
      {"missing receipt", [](RestoreScene& s) { stdfs::remove(s.backup / "backup.json"); },
       "file_not_found"},
      {"one byte changed",
       [](RestoreScene& s) {
         // Flipping the lowest bit turns one 'x' into 'y' and keeps the length at 70000 bytes, so
         // only the hash can reveal the change.
         auto path = s.backup / "packages/en-ru/v1/content.sqlite";
         auto bytes = read_file(path);
         bytes[100] ^= 1;
         write_file(path, bytes);
       },
       "profile_backup_corrupt"},
      {"size changed",
       [](RestoreScene& s) { write_file(s.backup / "staging/job-a/input/words.dsl", "x"); },
       "profile_backup_corrupt"},
      {"parent component",
       [&](RestoreScene& s) { s.rewrite_receipt([&](auto& r) { listed(r, "../x"); }); },
       "profile_backup_invalid"},
      {"absolute path",
       [&](RestoreScene& s) { s.rewrite_receipt([&](auto& r) { listed(r, "/etc/passwd"); }); },
       "profile_backup_invalid"},
      {"outside the four roots",
       [&](RestoreScene& s) { s.rewrite_receipt([&](auto& r) { listed(r, "backup.json"); }); },
       "profile_backup_invalid"},
      {"listed twice",
       [](RestoreScene& s) {
         // Both entries are correct by themselves; the repetition alone is the reason for the
         // refusal.
         s.rewrite_receipt([](auto& r) { r.files.push_back(r.files.front()); });
       },
       "profile_backup_invalid"},
      {"catalog not listed",
       [](RestoreScene& s) {
         // The catalog stays on disk in the backup and only its entry goes, so what counts is the
         // list, not the folder.
         s.rewrite_receipt([](auto& r) {
           std::erase_if(r.files, [](const auto& f) {
             return f.relative_path.to_path().value() == "library.sqlite";
           });
         });
       },
       "profile_backup_invalid"},
      {"schema differs",
       [](RestoreScene& s) { s.rewrite_receipt([](auto& r) { r.user_schema = 0; }); },
       "profile_backup_invalid"},
      {"a listed file is a link",
       [](RestoreScene& s) {
         // The receipt still lists this path as a plain file. The link must be refused as a link,
         // before the size or hash of what it points to matters.
         auto path = s.backup / "staging/job-a/input/words.dsl";
         stdfs::remove(path);
         stdfs::create_symlink("/etc/hostname", path);
       },
       "profile_backup_invalid"},
      {"module root inside the profile",
       [](RestoreScene& s) { stdfs::create_directories(s.profile / "modules"); },
       "module_root_must_be_external"},
  };
  for (const Case& c : cases) {
    RestoreScene scene;
    c.spoil(scene);
    // Taken after the spoiling, so that a difference later on can only come from the restore
    // itself.
    auto before = snapshot(scene.profile);
    auto restored = restore_profile_backup(scene.profile, scene.backup);
    ASSERT_FALSE(restored) << c.name;
    EXPECT_EQ(restored.error().code, c.code) << c.name;
    if (std::string(c.code) == "profile_backup_corrupt") {
      EXPECT_EQ(restored.error().message, "Хеш backup не совпадает");
    }
    // No staged copy and no preserved folder: the refusal came before the profile was touched, or
    // cleaned up after itself.
    EXPECT_EQ(count_prefixed(scene.folder.path(), ".vorlane-restore-"), 0) << c.name;
    EXPECT_EQ(count_prefixed(scene.folder.path(), "vorlane-preserved-"), 0) << c.name;
    EXPECT_EQ(tree_difference(before, snapshot(scene.profile)), "") << c.name;
  }
}

// Its folders live in memory where the system has a memory file system: the
// large backup costs seconds there, not disk.
class LargeBackupTest : public ::testing::Test {
 protected:
  // Runs before the test body makes its TestFolder, which is why the variable is changed here and
  // not in the test.
  void SetUp() override {
    if (const char* tmpdir = std::getenv("TMPDIR")) saved_ = tmpdir;
    if (stdfs::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
  }
  void TearDown() override {
    // An empty optional means that the variable was not set before, so it is removed again, not
    // set to an empty text.
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  // The value of TMPDIR before the test, kept as a copy because the pointer from getenv may not
  // outlive the setenv call.
  std::optional<std::string> saved_;
};

// One MDict dictionary with a sound pack: 200,000 files, a receipt of about
// 50 MiB. Empty files keep the folders small.
TEST_F(LargeBackupTest, ABackupOfTwoHundredThousandFilesRestores) {
  vorlane_testing::TestFolder folder;
  auto sounds = folder / "source/packages/mdict/v1/resources";
  constexpr int kFiles = 200000;
  for (int i = 0; i < kFiles; ++i) {
    // A thousand files go into each folder, which makes 200 folders: file 199999 lands in snd-199.
    // The folder is created with its first file, when i is a multiple of 1000.
    auto part = sounds / ("snd-" + std::to_string(i / 1000));
    if (i % 1000 == 0) stdfs::create_directories(part);
    std::ofstream(part / ("word-" + std::to_string(i) + ".spx"));
  }
  ASSERT_TRUE(vorlane_storage::catalog::Catalog::open(folder / "source"));
  auto made = backup_locked(folder / "source", capabilities(), {});
  ASSERT_TRUE(made) << made.error();
  // The one file beyond the sounds is the catalog created just above.
  ASSERT_EQ(made->receipt.files.size(), kFiles + 1u);
  // Guards the purpose of the test: if receipts became much shorter, it would no longer show that
  // a receipt of this size can be read.
  ASSERT_GT(stdfs::file_size(made->folder / "backup.json"), 48u * 1024 * 1024);
  stdfs::create_directories(folder / "profile");
  auto restored = restore_profile_backup(folder / "profile", made->folder);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(stdfs::exists(sounds / "snd-199/word-199999.spx"));
  EXPECT_TRUE(
      stdfs::exists(folder / "profile/packages/mdict/v1/resources/snd-199/word-199999.spx"));
}

TEST(RestoreTest, AFailedFlushOfTheStagedCopyLeavesTheProfileAsItWas) {
  RestoreScene scene;
  // The scene is complete before the fault file system is installed, so making the backup neither
  // meets the fault nor adds to the counts.
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  // With ext4 reported, the restore flushes the staged copy by one syncfs call, whatever the disk
  // under the test folder is. That first call is the one made to fail.
  faults.report_file_system_type(EXT4_SUPER_MAGIC);
  faults.fail_call(1, EIO, vorlane_model::fs::FsCall::syncfs);
  auto restored = restore_profile_backup(scene.profile, scene.backup);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().code, "io_error");
  // One call in all: a failed flush is not tried again, as a later success would not prove that
  // the earlier data reached the disk.
  EXPECT_EQ(faults.calls(vorlane_model::fs::FsCall::syncfs), 1u);
  EXPECT_EQ(tree_difference(scene.old_profile, snapshot(scene.profile)), "");
  EXPECT_FALSE(stdfs::exists(journal_path(scene.profile).value()));
  EXPECT_EQ(count_prefixed(scene.folder.path(), ".vorlane-restore-"), 0);
  EXPECT_EQ(count_prefixed(scene.folder.path(), "vorlane-preserved-"), 0);
}

// Where one flush of the file system does not cover every file, each is
// flushed; the backup's files are read once either way.
TEST(RestoreTest, ReadsEachListedFileOnceAndFlushesFileByFileWhereItMust) {
  // The two types stand for the two ways of flushing: ext4 takes the single syncfs, NFS the flush
  // of file after file.
  for (long file_system : {long{EXT4_SUPER_MAGIC}, long{NFS_SUPER_MAGIC}}) {
    RestoreScene scene;
    auto receipt = parse_receipt(read_file(scene.backup / "backup.json")).value();
    vorlane_testing::FaultFileSystem faults;
    vorlane_model::fs::ScopedFileSystem installed(faults);
    faults.report_file_system_type(file_system);
    auto restored = restore_profile_backup(scene.profile, scene.backup);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(tree_difference(scene.backed_up, snapshot(scene.profile)), "");
    // Counts opens by path. A listed file that was never opened gets a fresh zero from operator[]
    // and fails the check for exactly one.
    std::map<std::string, int> opened;
    for (const auto& call : faults.recorded_calls()) {
      if (call.kind == vorlane_model::fs::FsCall::open) ++opened[call.path];
    }
    for (const auto& file : receipt.files) {
      const auto path = scene.backup / file.relative_path.to_path().value();
      EXPECT_EQ(opened[path.string()], 1) << path;
    }
    const auto syncfs = faults.calls(vorlane_model::fs::FsCall::syncfs);
    EXPECT_EQ(syncfs, file_system == EXT4_SUPER_MAGIC ? 1u : 0u);
    if (file_system != EXT4_SUPER_MAGIC) {
      // Only a lower bound: there is at least one fsync per listed file and one more, and the
      // exact number is left open.
      EXPECT_GT(faults.calls(vorlane_model::fs::FsCall::fsync), receipt.files.size());
    }
  }
}

TEST(RestoreTest, RefusesACatalogNewerThanThisBuildBeforeStaging) {
  RestoreScene scene;
  // The version is raised after the scene's own backup was made, so a second backup is needed to
  // carry it. Making that backup succeeds and records schema 3; it is the restore that refuses.
  profile_test::set_catalog_version(scene.folder / "source", 3);
  auto newer = backup_locked(scene.folder / "source", capabilities(), {});
  ASSERT_TRUE(newer) << newer.error();
  ASSERT_EQ(newer->receipt.library_schema, 3u);
  auto restored = restore_profile_backup(scene.profile, newer->folder);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().code, "unsupported_schema_version");
  EXPECT_EQ(count_prefixed(scene.folder.path(), ".vorlane-restore-"), 0);
  EXPECT_EQ(tree_difference(scene.old_profile, snapshot(scene.profile)), "");
}

TEST(RestoreTest, FollowsALinkedBackupAndReplacesALinkedProfileWithoutTouchingItsTarget) {
  RestoreScene scene;
  // The real folder is renamed first and a link then takes its old name, so both arguments of the
  // restore are links to folders.
  stdfs::create_directory_symlink(scene.backup, scene.folder / "backup-link");
  stdfs::rename(scene.profile, scene.folder / "real-profile");
  stdfs::create_directory_symlink(scene.folder / "real-profile", scene.profile);
  auto restored = restore_profile_backup(scene.profile, scene.folder / "backup-link");
  ASSERT_TRUE(restored) << restored.error();
  // The swap renames the link itself and does not follow it: a real folder takes its place, the
  // link becomes the preserved entry, and the folder it points to keeps its files.
  EXPECT_FALSE(stdfs::is_symlink(scene.profile));
  EXPECT_EQ(tree_difference(scene.backed_up, snapshot(scene.profile)), "");
  EXPECT_TRUE(stdfs::is_symlink(restored->preserved));
  EXPECT_EQ(tree_difference(scene.old_profile, snapshot(scene.folder / "real-profile")), "");
}

TEST(RestoreTest, RefusesWhileTheProfileIsOpen) {
  RestoreScene scene;
  // `prepared` has to stay alive through the restore, since it keeps the profile in use. The
  // message expected below is the one for a held transition lock.
  auto prepared = prepare_profile_upgrade(scene.profile, capabilities(), {});
  ASSERT_TRUE(prepared);
  auto restored = restore_profile_backup(scene.profile, scene.backup);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().code, "profile_in_use");
  EXPECT_EQ(restored.error().message, "Профиль занят другой операцией");
}

// ---- the transition recovery, from journals a crash would leave ----

struct JournalScene {
  vorlane_testing::TestFolder folder;
  stdfs::path profile = folder / "profile";
  // Both names carry the same uuid after their fixed prefixes, the form that recovery accepts.
  // These are only paths: a test creates the folders it wants to exist.
  stdfs::path staged = folder / ".vorlane-restore-0b9e5a52-4c1f-4d5a-9c1e-5a8f1b2c3d4e";
  stdfs::path preserved = folder / "vorlane-preserved-0b9e5a52-4c1f-4d5a-9c1e-5a8f1b2c3d4e";

  // The paths are parameters, not taken from the scene, so that a test can also write a journal
  // that names the wrong folders.
  void write_journal(const stdfs::path& staged_path, const stdfs::path& preserved_path) {
    using vorlane_module_contracts::wire::NativePathV1;
    write_file(journal_path(profile).value(),
               journal_text({NativePathV1::from_path(staged_path).value(),
                             NativePathV1::from_path(preserved_path).value()}));
  }
};

TEST(TransitionRecoveryTest, FinishesOrUndoesByTheFoldersFound) {
  // The flags say which folders exist when recovery starts. A null `code` marks a row that must
  // recover, and only then is `ends_as` read.
  struct Case {
    bool profile, staged, preserved;
    const char* code;     // nullptr: recovered
    const char* ends_as;  // what the profile holds afterwards
  };
  const Case cases[] = {
      {true, true, false, nullptr, "new"},   // journal written, nothing renamed
      {false, true, true, nullptr, "new"},   // old profile set aside
      {true, false, true, nullptr, "new"},   // both renames done
      {false, false, true, nullptr, "old"},  // the copy is gone: put the old one back
      {false, false, false, "profile_restore_inconsistent", nullptr},
      {true, false, false, "profile_restore_inconsistent", nullptr},
      {false, true, false, "profile_restore_inconsistent", nullptr},
      {true, true, true, "profile_restore_inconsistent", nullptr},
  };
  for (const Case& c : cases) {
    JournalScene scene;
    // While the staged copy still exists, the profile is the old one; once it is gone, the copy
    // has already become the profile. So in the first row "old" sits in the profile and "new" in
    // staging, and recovery must end with "new".
    if (c.profile) write_file(scene.profile / "marker", c.staged ? "old" : "new");
    if (c.staged) write_file(scene.staged / "marker", "new");
    if (c.preserved) write_file(scene.preserved / "marker", "old");
    scene.write_journal(scene.staged, scene.preserved);
    auto recovered = recover_transition(scene.profile);
    const std::string label =
        std::to_string(c.profile) + std::to_string(c.staged) + std::to_string(c.preserved);
    // The journal has to survive a refusal, because it still names the folders for the repair by
    // hand that the message asks for.
    if (c.code != nullptr) {
      ASSERT_FALSE(recovered) << label;
      EXPECT_EQ(recovered.error().code, c.code) << label;
      EXPECT_EQ(recovered.error().message, "Нужно ручное восстановление профиля");
      EXPECT_TRUE(stdfs::exists(journal_path(scene.profile).value())) << label;
      continue;
    }
    ASSERT_TRUE(recovered) << label << recovered.error();
    EXPECT_EQ(read_file(scene.profile / "marker"), c.ends_as) << label;
    // Holds for all recovered rows: the staged copy was either moved into the profile or was
    // missing from the start.
    EXPECT_FALSE(stdfs::exists(scene.staged)) << label;
    EXPECT_FALSE(stdfs::exists(journal_path(scene.profile).value())) << label;
  }
}

TEST(TransitionRecoveryTest, RefusesJournalsNamingOtherFolders) {
  struct Case {
    const char* name;
    std::string staged;
    std::string preserved;
  };
  const std::string uuid = "0b9e5a52-4c1f-4d5a-9c1e-5a8f1b2c3d4e";
  // Each row breaks one rule about the names: the parent folder, the uuid, the prefix, or which
  // name belongs to which role. Recovery renames what the journal names, so a name outside this
  // pattern must stop it.
  const Case cases[] = {
      {"another parent", "/tmp/.vorlane-restore-" + uuid, "vorlane-preserved-" + uuid},
      {"no uuid", ".vorlane-restore-x", "vorlane-preserved-" + uuid},
      {"wrong prefix", ".vorlane-restore-" + uuid, "vorlane-kept-" + uuid},
      {"swapped", "vorlane-preserved-" + uuid, ".vorlane-restore-" + uuid},
  };
  for (const Case& c : cases) {
    JournalScene scene;
    write_file(scene.profile / "marker", "old");
    // Only a name with a leading slash is used as it stands; the others are placed beside the
    // profile, where the parent is right and the name alone is at fault.
    auto in_folder = [&](const std::string& name) {
      return name.starts_with("/") ? stdfs::path(name) : scene.folder / name;
    };
    scene.write_journal(in_folder(c.staged), in_folder(c.preserved));
    auto recovered = recover_transition(scene.profile);
    ASSERT_FALSE(recovered) << c.name;
    EXPECT_EQ(recovered.error().code, "profile_backup_invalid") << c.name;
    // A refused journal is neither removed nor acted on, so the profile keeps its marker.
    EXPECT_TRUE(stdfs::exists(journal_path(scene.profile).value())) << c.name;
    EXPECT_EQ(read_file(scene.profile / "marker"), "old");
  }
  // Without a journal recovery succeeds even where the profile does not exist, and it must not
  // create the folder.
  JournalScene none;
  EXPECT_TRUE(recover_transition(none.profile)) << "no journal, nothing to do";
  EXPECT_FALSE(stdfs::exists(none.profile));
}

}  // namespace
}  // namespace vorlane_host::profile_upgrade
