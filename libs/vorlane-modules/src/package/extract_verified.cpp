#include "vorlane_modules/package/extract_verified.hpp"

#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "package/package_checks.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/fresh_name.hpp"
#include "vorlane_modules/package/digest.hpp"
#include "vorlane_modules/package/package_errors.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"
#include "vorlane_modules/package/verify_files.hpp"

namespace vorlane_modules::package {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleFile;
namespace fs = vorlane_model::fs;

namespace {

constexpr mode_t kFolderMode = 0777;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kExecutableMode = 0555;
constexpr mode_t kReadOnlyMode = 0444;

// The second reading of the archive, with the same rules as its
// verification: an archive changed since then is refused here.
Result<zip::ZipReader> reread_archive(int file, const VerifiedPackage& package) {
  VORLANE_TRY(fs::as_result(fs::file_system().seek(file, 0)));
  VORLANE_ASSIGN_OR_RETURN(const auto entries, preflight_zip(file));
  VORLANE_ASSIGN_OR_RETURN(auto archive, open_package_reader(file, entries));
  VORLANE_TRY(verify_files(archive, package.manifest.files));
  return archive;
}

// An entry that no longer yields what its verification read: the archive
// changed on disk since then.
const ContentErrors kChangedErrors{
    {kOversizeCode, "Размер файла изменился при извлечении"},
    {"module_hash_mismatch", "Файл изменился при извлечении"},
};

// Writes the entry's content to `out` while hashing it; the entry must
// yield exactly the listed bytes.
Result<void> copy_entry(zip::EntryReader& content, int out, const ModuleFile& file) {
  std::uint64_t copied = 0;
  auto copy_some = [&](std::span<std::byte> buffer) -> Result<std::size_t> {
    auto got = content.read(buffer);
    if (!got) return fail(content_error(got.error(), kChangedErrors));
    if (*got > file.bytes - copied) return fail(kChangedErrors.too_long);
    copied += *got;
    VORLANE_TRY(fs::write_all(out, {reinterpret_cast<const char*>(buffer.data()), *got}));
    return *got;
  };
  VORLANE_ASSIGN_OR_RETURN(const auto written, digest(copy_some, file.bytes));
  if (written.bytes != file.bytes || written.sha256 != file.sha256) {
    return fail(kChangedErrors.too_short);
  }
  return {};
}

Result<void> extract_file(const zip::ZipReader& archive, const std::filesystem::path& folder,
                          const ModuleFile& file) {
  const std::filesystem::path relative(file.path);
  if (!relative.has_parent_path()) return fail("module_path_invalid", "Не найден каталог payload");
  const auto destination = folder / relative;
  VORLANE_TRY(fs::create_folders(destination.parent_path(), kFolderMode));
  VORLANE_ASSIGN_OR_RETURN(auto out, fs::create_new(destination, kNewFileMode));
  auto content = archive.open_entry(file.path);
  if (!content) return fail(zip_error(content.error()));
  VORLANE_TRY(copy_entry(*content, out.get(), file));
  // Flushed before the mode is fixed, so that a file that reads as finished
  // by its mode is finished on disk too.
  VORLANE_TRY(fs::full_flush(out.get()));
  const mode_t mode = file.executable ? kExecutableMode : kReadOnlyMode;
  return fs::as_result(fs::file_system().fchmod(out.get(), mode));
}

Result<void> extract_into(const std::filesystem::path& folder, const VerifiedPackage& package) {
  VORLANE_ASSIGN_OR_RETURN(const auto archive, reread_archive(package.file.get(), package));
  for (const auto& file : package.manifest.files) {
    VORLANE_TRY(extract_file(archive, folder, file));
  }
  VORLANE_TRY(fs::write_new_file(folder / "module.json", package.manifest_bytes));
  return fs::write_new_file(folder / "module.sig", package.signature_bytes);
}

}  // namespace

Result<StagedModule> extract_verified(VerifiedPackage package,
                                      const std::filesystem::path& staging_folder) {
  VORLANE_TRY(fs::create_folders(staging_folder, kFolderMode));
  // A fresh folder inside a canonical folder is canonical itself, so the
  // lifetime and the result name the folder the same way.
  VORLANE_ASSIGN_OR_RETURN(const auto staging, fs::canonical_path(staging_folder));
  VORLANE_ASSIGN_OR_RETURN(auto temporary, fs::create_fresh_folder(staging, ".tmp", kFolderMode));
  // Until the folder is complete it is this call's alone: any failure
  // removes it with whatever was written into it.
  auto owner = std::make_unique<StagingLifetime>(temporary);
  VORLANE_TRY(extract_into(temporary, package));
  std::shared_ptr<const StagingLifetime> lifetime = std::move(owner);
  fs::step(kExtractPersistedStep);
  return StagedModule{std::move(package.manifest), std::move(package.module_ref),
                      std::move(temporary), std::move(lifetime)};
}

}  // namespace vorlane_modules::package
