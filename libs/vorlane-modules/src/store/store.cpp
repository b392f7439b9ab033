/*
 * Keeps downloaded archives and unpacked module versions under one canonical root with three inner
 * folders: downloads, staging and versions. A reference is checked before it becomes a path, and
 * every operation on the store gets its paths through those checks. Preparing verifies the cached
 * archive and unpacks it into staging, while checking an installed module works on its folder in
 * versions. Removal has two halves: the version folder is first renamed into staging, and a later
 * discard deletes it there.
 */
#include "vorlane_modules/store/store.hpp"

#include "store/ref_paths.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/fresh_name.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_modules/package/extract_verified.hpp"
#include "vorlane_modules/package/verify_materialized.hpp"
#include "vorlane_modules/package/verify_package.hpp"

namespace vorlane_modules::store {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_module_contracts::manifest::ModuleRef;
namespace fs = vorlane_model::fs;
namespace stdfs = std::filesystem;

namespace {

constexpr mode_t kFolderMode = 0777;
constexpr const char* kOutsideRootMessage = "Каталог модулей содержит внешнюю ссылку";
constexpr const char* kOutsideVersionMessage = "Версия модуля содержит внешнюю ссылку";

// Refuses `path` when it is a link or resolves outside `root`.
Result<void> check_contained(const stdfs::path& root, const stdfs::path& path,
                             const char* message) {
  // The link test must come before resolution: canonical_path follows links, so a link whose
  // target lies inside the root would otherwise pass lies_inside.
  VORLANE_ASSIGN_OR_RETURN(const auto kind, fs::entry_kind(path));
  if (kind == fs::EntryKind::symbolic_link) return fail("module_path_invalid", message);
  VORLANE_ASSIGN_OR_RETURN(const auto resolved, fs::canonical_path(path));
  if (!lies_inside(root, resolved)) return fail("module_path_invalid", message);
  return {};
}

Result<void> open_inner_folder(const stdfs::path& root, const char* name) {
  const auto folder = root / name;
  VORLANE_TRY(fs::create_folders(folder, kFolderMode));
  return check_contained(root, folder, kOutsideRootMessage);
}

}  // namespace

Result<Store> Store::open(const stdfs::path& root) {
  VORLANE_TRY(fs::create_folders(root, kFolderMode));
  // lies_inside compares paths only as text, so the root must be in the same resolved form as the
  // paths later checked against it.
  VORLANE_ASSIGN_OR_RETURN(auto canonical, fs::canonical_path(root));
  for (const char* name : {"downloads", "staging", "versions"}) {
    VORLANE_TRY(open_inner_folder(canonical, name));
  }
  return Store(std::move(canonical));
}

// The hash check comes before the join: 64 hex digits hold no separator or dot, so the name stays
// directly inside downloads.
Result<stdfs::path> Store::archive(const ModuleRef& ref) const {
  VORLANE_TRY(check_archive_hash(ref.archive_sha256));
  return downloads() / (ref.archive_sha256 + ".vlmod");
}

// Builds versions/id/version/target/hash one level at a time, so a link at a middle level is
// refused before anything below it is looked at.
Result<stdfs::path> Store::version(const ModuleRef& ref) const {
  VORLANE_TRY(check_archive_hash(ref.archive_sha256));
  VORLANE_TRY(check_target(ref.target));
  stdfs::path path = versions();
  for (const auto& component : {ref.id.str(), ref.version.text(), ref.target, ref.archive_sha256}) {
    path /= component;
    // What does not exist yet cannot lead anywhere; what exists (a dangling
    // link included) must stay inside the root.
    VORLANE_ASSIGN_OR_RETURN(const auto kind, fs::entry_kind(path));
    // The loop goes on past a missing level because the remaining components must still be
    // appended; a version not yet installed gets its full path.
    if (kind == fs::EntryKind::missing) continue;
    VORLANE_TRY(check_contained(root_, path, kOutsideVersionMessage));
  }
  return path;
}

Result<package::StagedModule> Store::prepare(const ModuleRef& ref, std::string_view name,
                                             const trust::TrustStore& trust,
                                             const CoreCapabilities& capabilities) const {
  VORLANE_ASSIGN_OR_RETURN(const auto cached, archive(ref));
  VORLANE_ASSIGN_OR_RETURN(auto verified, package::verify_package(cached, trust, capabilities));
  // The archive was found by its hash alone, so the reference taken from the verified package is
  // still compared with the one asked for.
  if (verified.module_ref != ref) {
    return fail("module_hash_mismatch", "Кэш не соответствует выбранному ModuleRef");
  }
  return package::extract_verified(std::move(verified), staging() / name);
}

Result<package::StagedModule> Store::verify_installed(const ModuleRef& ref,
                                                      const trust::TrustStore& trust,
                                                      const CoreCapabilities& capabilities) const {
  VORLANE_ASSIGN_OR_RETURN(auto folder, version(ref));
  VORLANE_ASSIGN_OR_RETURN(auto manifest,
                           package::verify_materialized(folder, ref, trust, capabilities));
  return package::StagedModule{std::move(manifest), ref, std::move(folder), nullptr};
}

// Both paths are worked out before anything moves, so a malformed reference fails with the store
// unchanged. When the version folder is missing, moved_folder stays empty and the cached archive
// is still removed.
Result<RemovedVersion> Store::remove(const ModuleRef& ref) const {
  VORLANE_ASSIGN_OR_RETURN(const auto folder, version(ref));
  VORLANE_ASSIGN_OR_RETURN(const auto cached, archive(ref));
  RemovedVersion removed;
  VORLANE_ASSIGN_OR_RETURN(const auto kind, fs::entry_kind(folder));
  if (kind != fs::EntryKind::missing) {
    // Out of versions/ in one rename, so that whenever a crash comes,
    // versions/ holds the whole folder or none of it; the old parent is
    // flushed so that the folder cannot come back there once the caller has
    // deleted its row.
    VORLANE_ASSIGN_OR_RETURN(removed.moved_folder,
                             fs::move_to_fresh_name(folder, staging(), ".removed-"));
    VORLANE_TRY(fs::sync_directory(folder.parent_path()));
    fs::step(kRemoveMovedStep);
  }
  // A missing file is already removed.
  VORLANE_TRY(fs::remove_tree(cached));
  return removed;
}

// An empty moved_folder means remove found no version folder, so there is nothing to delete and
// the call succeeds.
Result<void> Store::discard(const RemovedVersion& removed) const {
  if (!removed.moved_folder) return {};
  return fs::remove_tree(*removed.moved_folder);
}

}  // namespace vorlane_modules::store
