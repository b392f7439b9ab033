/*
 * Checks a backup folder against its receipt. The receipt is read with a size limit and parsed,
 * then each listed path is checked, then each file's size and hash, and last the schema numbers of
 * the two databases. Paths come before contents, so no listed file is read until the whole list
 * has been accepted.
 */
#include "vorlane_host/profile/backup_verification.hpp"

#include <set>
#include <string>
#include <unordered_map>

#include "vorlane_host/profile/durable_files.hpp"
#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_host/profile/receipt_limit.hpp"
#include "vorlane_host/profile/record_file.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

// The receipt's own name is not among these, so a receipt that lists backup.json is refused.
bool is_backup_root_name(const stdfs::path& name) {
  return name == "library.sqlite" || name == "user.sqlite" || name == "packages" ||
         name == "staging";
}

// The resolved folders of the listed files, each resolved once: a backup of
// many thousand files has them in a few hundred folders.
class ResolvedFolders {
 public:
  // Keyed by the folder as spelled. A failed resolution is not stored and is tried again on the
  // next call.
  Result<stdfs::path> resolve(const stdfs::path& folder) {
    auto known = resolved_.find(folder.native());
    if (known != resolved_.end()) return known->second;
    VORLANE_ASSIGN_OR_RETURN(auto resolved, vfs::canonical_path(folder));
    return resolved_.emplace(folder.native(), std::move(resolved)).first->second;
  }

 private:
  std::unordered_map<std::string, stdfs::path> resolved_;
};

// Checks 3 to 7 of one listed file. The file itself is no link, so it
// resolves to its name inside its resolved folder.
Result<void> check_listed_file(const stdfs::path& folder, const stdfs::path& resolved_folder,
                               const stdfs::path& relative, ResolvedFolders& folders) {
  // Judged from the text alone, before the path is joined to the folder and looked up on disk.
  if (relative.is_absolute() || !is_plain_relative(relative) ||
      !is_backup_root_name(first_component(relative)))
    return fail(backup_invalid());
  stdfs::path joined = folder / relative;
  VORLANE_ASSIGN_OR_RETURN(auto info, vfs::as_result(vfs::file_system().lstat(joined)));
  if (!S_ISREG(info.st_mode)) return fail(backup_invalid());
  VORLANE_ASSIGN_OR_RETURN(auto resolved, folders.resolve(joined.parent_path()));
  // Catches a link in a parent folder: if packages/d leads to /other, the file resolves to a place
  // below /other and is refused, although it is a regular file itself.
  if (!lies_within(resolved / joined.filename(), resolved_folder)) return fail(backup_invalid());
  return {};
}

}  // namespace

// The result keeps the receipt's order, one path for each listed file, so callers can pair both
// lists by index.
Result<std::vector<stdfs::path>> check_listed_paths(const stdfs::path& folder,
                                                    const ProfileBackupReceipt& receipt) {
  VORLANE_ASSIGN_OR_RETURN(auto resolved_folder, vfs::canonical_path(folder));
  std::set<stdfs::path> seen;
  ResolvedFolders folders;
  std::vector<stdfs::path> paths;
  paths.reserve(receipt.files.size());
  for (const auto& listed : receipt.files) {
    VORLANE_ASSIGN_OR_RETURN(auto relative, listed.relative_path.to_path());
    // Compared in normal form, so packages/./a and packages/a count as the same file listed twice.
    if (!seen.insert(relative.lexically_normal()).second) return fail(backup_invalid());
    VORLANE_TRY(check_listed_file(folder, resolved_folder, relative, folders));
    paths.push_back(std::move(relative));
  }
  // A nonzero schema claims that the database exists, so it must be listed; otherwise its contents
  // would not be covered by a hash.
  if ((receipt.library_schema != 0 && !seen.contains("library.sqlite")) ||
      (receipt.user_schema != 0 && !seen.contains("user.sqlite")))
    return fail(backup_invalid());
  return paths;
}

// Differing contents are reported as a corrupt backup, while a malformed list or a wrong schema is
// an invalid one.
Result<void> check_listed_hash(const FileHash& hash, const ProfileBackupFile& listed) {
  if (hash.bytes != listed.bytes || hash.sha256 != listed.sha256) return fail(backup_corrupt());
  return {};
}

// The numbers are read from the database files themselves, not taken from the receipt's word.
Result<void> check_schemas(const stdfs::path& folder, const ProfileBackupReceipt& receipt) {
  VORLANE_ASSIGN_OR_RETURN(std::uint32_t library, schema(folder / "library.sqlite"));
  if (library != receipt.library_schema) return fail(backup_invalid());
  VORLANE_ASSIGN_OR_RETURN(std::uint32_t user, schema(folder / "user.sqlite"));
  if (user != receipt.user_schema) return fail(backup_invalid());
  return {};
}

Result<void> verify_backup_files(const stdfs::path& folder, const ProfileBackupReceipt& receipt) {
  VORLANE_ASSIGN_OR_RETURN(auto paths, check_listed_paths(folder, receipt));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    VORLANE_ASSIGN_OR_RETURN(auto hash, hash_file(folder / paths[i]));
    // paths[i] belongs to receipt.files[i] because check_listed_paths adds exactly one path for
    // each entry or fails.
    VORLANE_TRY(check_listed_hash(hash, receipt.files[i]));
  }
  return check_schemas(folder, receipt);
}

// The limit is worked out from the backup folder before the text is read, so an oversized file is
// not loaded whole. The files it lists are not looked at here.
Result<ProfileBackupReceipt> read_backup_receipt(const stdfs::path& backup) {
  VORLANE_ASSIGN_OR_RETURN(std::size_t limit, receipt_size_limit(backup));
  VORLANE_ASSIGN_OR_RETURN(std::string text, read_record_file(backup / "backup.json", limit));
  return parse_receipt(text);
}

Result<ProfileBackupReceipt> read_profile_backup(const stdfs::path& backup) {
  VORLANE_ASSIGN_OR_RETURN(auto receipt, read_backup_receipt(backup));
  VORLANE_TRY(verify_backup_files(backup, receipt));
  return receipt;
}

}  // namespace vorlane_host::profile_upgrade
