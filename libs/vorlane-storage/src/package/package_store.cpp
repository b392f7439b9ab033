#include "vorlane_storage/package/package_store.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_storage/identifier.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_storage::package {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace fs = vorlane_model::fs;
namespace stdfs = std::filesystem;

namespace {

// The exclusive rename moves the name it is given: a link there would land
// in the store with the package still outside it. So only a real folder,
// tested without following the name, may move.
Result<void> require_real_folder(const stdfs::path& prepared) {
  VORLANE_ASSIGN_OR_RETURN(fs::EntryKind kind, fs::entry_kind(prepared));
  if (kind == fs::EntryKind::missing)
    return fail(AppError::from_io_kind(vorlane_model::error::IoErrorKind::not_found));
  if (kind != fs::EntryKind::folder) return fail("invalid_path", "Некорректный путь пакета");
  return {};
}

}  // namespace

Result<PackageStore> PackageStore::open(const stdfs::path& profile) {
  stdfs::path root = profile / "packages";
  VORLANE_TRY(fs::create_folders(root));
  return PackageStore(std::move(root));
}

Result<stdfs::path> PackageStore::path(std::string_view dictionary_id,
                                       std::string_view dictionary_version) const {
  VORLANE_TRY(validate_identifier(dictionary_id));
  VORLANE_TRY(validate_identifier(dictionary_version));
  return root_ / std::string(dictionary_id) / std::string(dictionary_version);
}

Result<PreparedPackage> PackageStore::publish(const PreparedPackage& prepared) const {
  const auto& wanted = prepared.manifest.package;
  VORLANE_ASSIGN_OR_RETURN(stdfs::path target,
                           path(wanted.dictionary_id, wanted.dictionary_version));
  // A name whose kind cannot be read counts as absent; the exclusive
  // rename still never replaces anything.
  auto existing = fs::entry_kind(target);
  if (existing && *existing != fs::EntryKind::missing)
    return fail("package_exists", "Версия словаря уже существует");
  VORLANE_TRY(require_real_folder(prepared.path));
  {
    VORLANE_ASSIGN_OR_RETURN(auto reader, PackageReader::open(prepared.path));
    VORLANE_TRY(reader.verify());
    const auto& found = reader.manifest().package;
    if (found.dictionary_id != wanted.dictionary_id ||
        found.dictionary_version != wanted.dictionary_version)
      return fail("dictionary_mismatch", "Манифест пакета изменился");
    // The reader's connection closes here, before the folder moves.
  }
  fs::step("publish.verified");
  stdfs::path parent = target.parent_path();
  if (parent.empty()) return fail("invalid_path", "Некорректный путь пакета");
  VORLANE_TRY(fs::create_folders(parent));
  // A new dictionary folder must be durable before anything moves into it.
  VORLANE_TRY(fs::sync_directory(root_));
  VORLANE_TRY(require_real_folder(prepared.path));
  fs::step("publish.renaming");
  VORLANE_TRY(fs::rename_exclusive(prepared.path, target));
  fs::step("publish.renamed");
  VORLANE_TRY(fs::sync_directory(parent));
  return PreparedPackage{target, prepared.manifest};
}

}  // namespace vorlane_storage::package
