/*
 * Checks that an installed copy of a module is verified again from what lies on disk. The table
 * tests install a package through the store fixture, tamper with the copy, verify it against its
 * reference and discard it before the next row. Further tests leave the copy alone and change the
 * reference or the trust store instead. The last ones call the helpers read_small and collect
 * directly on temporary folders.
 */
#include "vorlane_modules/package/verify_materialized.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../store/store_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_modules::package {
namespace {

using store::testing::StoreTest;
using store::testing::worker_spec;
using vorlane_module_contracts::manifest::ModuleRef;
namespace stdfs = std::filesystem;

// Creates the file or replaces its content. Rows that swap an installed file remove it first, so
// the write makes a new file and does not depend on the old one's permissions.
void write_text(const stdfs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Adds the owner's write permission before appending and leaves the other permission bits as they
// were, so that the size is what verification finds changed and not the executable flag.
void append_text(const stdfs::path& path, const std::string& text) {
  stdfs::permissions(path, stdfs::perms::owner_write, stdfs::perm_options::add);
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Creates `count` empty files named "0", "1" and so on in a new folder. With the module's own
// four, 4,094 give 4,098, which still gets as far as the comparison of the file list; 4,095 give
// 4,099, which is refused as too many.
void add_files(const stdfs::path& folder, int count) {
  stdfs::create_directory(folder / "many");
  for (int i = 0; i < count; ++i) write_text(folder / "many" / std::to_string(i), "");
}

// One way to tamper with an installed copy and what verification says.
struct TamperRow {
  const char* name;
  // Receives the root of the installed version, which holds module.json, module.sig and payload.
  // What a row must keep aside goes to the parent folder, outside the copy, so that it does not
  // count as an extra file.
  std::function<void(const stdfs::path& folder)> tamper;
  const char* code = nullptr;  // none: still verifies
  const char* message = nullptr;
};

class VerifyMaterializedTest : public StoreTest {
 protected:
  void run(const vorlane_modules_testing::PackageSpec& spec, const std::vector<TamperRow>& rows) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      // Each row installs the package again, since the copy of the row before was tampered with
      // and discarded.
      const auto ref = install(spec);
      const auto folder = *store().version(ref);
      row.tamper(folder);
      testing::expect_outcome(verify_materialized(folder, ref, trust_, core_), row.code,
                              row.message);
      (void)store().discard(*store().remove(ref));
    }
  }
};

constexpr const char* kListChanged = "Состав установленной версии изменён";
constexpr const char* kMetadataDamaged = "Метаданные установленного модуля повреждены";

TEST_F(VerifyMaterializedTest, TamperedCopies) {
  // Verification compares files, not folders: an added empty folder passes, while an added,
  // hidden, missing or renamed file changes the list. A rename that alters only the case of a
  // letter counts as well.
  run(testing::good_spec(),
      {
          {"untouched", [](const stdfs::path&) {}},
          {"an extra empty folder", [](const auto& f) { stdfs::create_directories(f / "x/y"); }},
          {"an extra file", [](const auto& f) { write_text(f / "notes.txt", "x"); },
           "module_file_list_mismatch", kListChanged},
          {"a hidden extra file", [](const auto& f) { write_text(f / "payload/.hidden", ""); },
           "module_file_list_mismatch", kListChanged},
          {"a file missing", [](const auto& f) { stdfs::remove(f / "payload/style.css"); },
           "module_file_list_mismatch", kListChanged},
          {"a file moved",
           [](const auto& f) { stdfs::rename(f / "payload/style.css", f / "payload/Style.css"); },
           "module_file_list_mismatch", kListChanged},
          {"module.json a link to a valid copy",
           [](const auto& f) {
             // The bytes behind the link stay valid and would pass the signature check. The
             // refusal is for the link itself.
             stdfs::copy_file(f / "module.json", f.parent_path() / "copy.json");
             stdfs::remove(f / "module.json");
             stdfs::create_symlink(f.parent_path() / "copy.json", f / "module.json");
           },
           "module_file_type_invalid", kMetadataDamaged},
          {"module.json a folder",
           [](const auto& f) {
             stdfs::remove(f / "module.json");
             stdfs::create_directory(f / "module.json");
           },
           "module_file_type_invalid", kMetadataDamaged},
          {"module.json missing", [](const auto& f) { stdfs::remove(f / "module.json"); },
           "file_not_found"},
          {"module.sig past 4,096 bytes",
           [](const auto& f) {
             // 4,097 blanks are one byte past the limit. The code is the one for a wrong file
             // type, not a signature error, so the size is judged before the content.
             stdfs::remove(f / "module.sig");
             write_text(f / "module.sig", std::string(4097, ' '));
           },
           "module_file_type_invalid", kMetadataDamaged},
          {"module.json changed",
           [](const auto& f) {
             // A trailing space does not change what the JSON means, but the signature covers the
             // exact bytes.
             auto bytes = *vorlane_modules_testing::read_bytes(f / "module.json");
             stdfs::remove(f / "module.json");
             write_text(f / "module.json", bytes + " ");
           },
           "module_signature_invalid", "Подпись модуля не подтверждена"},
          {"a payload file a link",
           [](const auto& f) {
             // The genuine content moves outside the copy and a link takes its name. Name, size
             // and digest would all match when read through the link, so the link has to be
             // noticed as such.
             stdfs::rename(f / "payload/style.css", f.parent_path() / "style.css");
             stdfs::create_symlink(f.parent_path() / "style.css", f / "payload/style.css");
           },
           "module_file_type_invalid", "В установленном модуле найдена ссылка"},
          {"a dangling link added",
           [](const auto& f) { stdfs::create_symlink("nowhere", f / "payload/extra"); },
           "module_file_type_invalid", "В установленном модуле найдена ссылка"},
          {"a pipe added", [](const auto& f) { ::mkfifo((f / "payload/pipe").c_str(), 0600); },
           "module_file_type_invalid", "Специальный файл в модуле"},
          {"a name that is not UTF-8",
           [](const auto& f) { write_text(f / "payload/\xff.txt", ""); }, "module_path_invalid",
           "Имя файла не является UTF-8"},
          // Four files of the module and the added ones.
          {"4,098 files", [](const auto& f) { add_files(f, 4094); }, "module_file_list_mismatch",
           kListChanged},
          {"4,099 files", [](const auto& f) { add_files(f, 4095); }, "module_oversize",
           "Слишком много файлов установленного модуля"},
          {"one byte appended", [](const auto& f) { append_text(f / "payload/style.css", " "); },
           "module_size_mismatch", "Размер установленного файла изменён"},
          {"executable bit set",
           [](const auto& f) {
             // The owner's bit alone is enough to make the file count as executable.
             stdfs::permissions(f / "payload/style.css", stdfs::perms::owner_exec,
                                stdfs::perm_options::add);
           },
           "module_executable_invalid", "Executable-флаг установленного файла изменён"},
          {"content changed, size kept",
           [](const auto& f) {
             stdfs::remove(f / "payload/style.css");
             // Both texts are 18 bytes long, "a" having become "b", so list, size and flag still
             // agree and only the digest tells them apart.
             write_text(f / "payload/style.css", "b { color: red; }\n");
           },
           "module_hash_mismatch", "Установленный файл повреждён"},
      });
}

TEST_F(VerifyMaterializedTest, AWorkerWithoutItsExecutableBit) {
  run(worker_spec(),
      {
          {"untouched", [](const stdfs::path&) {}},
          {"entry point bit cleared",
           [](const auto& f) {
             // Clears all three executable bits. The untouched row before it shows that a worker
             // is installed with its entry point as the manifest lists it.
             stdfs::permissions(
                 f / "payload/bin/worker",
                 stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec,
                 stdfs::perm_options::remove);
           },
           "module_executable_invalid", "Executable-флаг установленного файла изменён"},
      });
}

TEST_F(VerifyMaterializedTest, AnotherVersionThanTheReference) {
  const auto ref = install(testing::good_spec());
  const auto folder = *store().version(ref);
  // Each change touches one part of the reference: the patch number, the build, the target or the
  // module id. The copy stays intact and its signature valid, so the refusal comes from comparing
  // the reference with what the signed manifest says.
  for (const auto& change : std::vector<std::function<void(ModuleRef&)>>{
           [](ModuleRef& r) { r.version.patch += 1; }, [](ModuleRef& r) { r.version.build = "7"; },
           [](ModuleRef& r) { r.target = "x86_64-pc-windows-msvc"; },
           [](ModuleRef& r) {
             r.id = *vorlane_module_contracts::manifest::ModuleId::from_str("ru.brindlow.other");
           }}) {
    // Starts from the true reference each time, so that one difference alone must be enough.
    auto other = ref;
    change(other);
    testing::expect_outcome(verify_materialized(folder, other, trust_, core_), "module_ref_invalid",
                            "Установленная версия не соответствует ссылке");
  }
}

// A revoked archive is refused before any file of the copy is opened; a
// revoked key in the signature step.
TEST_F(VerifyMaterializedTest, Revocations) {
  const auto ref = install(testing::good_spec());
  const auto folder = *store().version(ref);
  using trust::testing::document;
  // Document 2 replaces the document 1 that trusted_store applied. It keeps the release key and
  // revokes only the archive, by the digest that the reference carries.
  auto revoked_artifact = testing::trusted_store();
  ASSERT_TRUE(trust::testing::apply(
      revoked_artifact, document(2,
                                 {{"release", vorlane_modules_testing::release_entry(
                                                  vorlane_modules_testing::release_key())}},
                                 {}, {ref.archive_sha256})));
  // No fault is set, so it only counts the calls that pass through it.
  vorlane_testing::FaultFileSystem counting;
  {
    // Installed for this block only, so the count covers this one verification and not the store's
    // work before it.
    vorlane_model::fs::ScopedFileSystem installed(counting);
    testing::expect_outcome(verify_materialized(folder, ref, revoked_artifact, core_),
                            "module_artifact_revoked", "Этот пакет модуля отозван");
  }
  EXPECT_EQ(counting.calls(), 0u);

  auto revoked_key = testing::trusted_store();
  // Here the archive is not revoked, only the key by its id, so the check has to get as far as the
  // signature.
  ASSERT_TRUE(trust::testing::apply(revoked_key, document(2, {}, {"release"})));
  testing::expect_outcome(verify_materialized(folder, ref, revoked_key, core_),
                          "module_key_revoked", "Ключ подписи отозван");
}

TEST(ReadSmallTest, LimitsBySizeAndByBytesRead) {
  vorlane_testing::TestFolder folder;
  const auto path = folder.path() / "module.sig";
  write_text(path, std::string(4096, 'x'));
  // The limit is inclusive: 4,096 bytes pass with a limit of 4,096, and the same file is refused
  // with 4,095.
  auto whole = read_small(path, 4096);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->size(), 4096u);
  testing::expect_outcome(read_small(path, 4095), "module_file_type_invalid", kMetadataDamaged);
  // A file whose status says 0 bytes but which yields more, as files of
  // /proc do, is caught by the bytes read.
  testing::expect_outcome(read_small("/proc/self/status", 16), "module_oversize",
                          "Метаданные слишком велики");
}

TEST(CollectTest, RefusesAFolderOutsideTheVersion) {
  vorlane_testing::TestFolder folder;
  // The two folders are siblings, so the second has no path inside the first. It is empty, which
  // shows that the starting folder itself is checked and not only the files found in it.
  stdfs::create_directories(folder.path() / "version");
  stdfs::create_directories(folder.path() / "elsewhere");
  std::set<std::string> files;
  testing::expect_outcome(collect(folder.path() / "version", folder.path() / "elsewhere", files),
                          "module_path_invalid", "Файл вне модуля");
}

TEST(CollectTest, GathersRelativePathsBelowAFolder) {
  vorlane_testing::TestFolder folder;
  stdfs::create_directories(folder.path() / "payload/a/b");
  write_text(folder.path() / "payload/a/b/c.txt", "");
  // On this platform a backslash is an ordinary character in a file name. The expected set has
  // "payload/x/y", so collect turns it into a slash.
  write_text(folder.path() / "payload/x\\y", "");
  // Lies beside the folder where the walk starts and must not be gathered. The results still begin
  // with "payload/", because they are relative to the first argument and not to the start of the
  // walk.
  write_text(folder.path() / "top", "");
  std::set<std::string> files;
  ASSERT_TRUE(collect(folder.path(), folder.path() / "payload", files));
  EXPECT_EQ(files, (std::set<std::string>{"payload/a/b/c.txt", "payload/x/y"}));
}

}  // namespace
}  // namespace vorlane_modules::package
