/*
 * Verifies a version folder on disk against its signed manifest and the reference it is expected
 * to match. Trust comes first: the archive hash and the signature are checked before the manifest
 * is parsed. The manifest is then held to the expected identity and the shared manifest rules.
 * Only after that is the folder walked, its set of files compared with the list, and each listed
 * file checked for size, mode and hash. Links are refused throughout, and the first failure ends
 * the work.
 */
#include "vorlane_modules/package/verify_materialized.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "package/package_checks.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_modules/json/parse.hpp"
#include "vorlane_modules/package/digest.hpp"
#include "vorlane_modules/package/small_entry.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"

namespace vorlane_modules::package {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::manifest::ModuleRef;
namespace fs = vorlane_model::fs;

namespace {

constexpr const char* kFileTypeCode = "module_file_type_invalid";
constexpr const char* kLinkMessage = "В установленном модуле найдена ссылка";
constexpr const char* kSpecialMessage = "Специальный файл в модуле";
constexpr mode_t kExecutableBits = 0111;

// A valid signature shows only that the manifest was released, not that it belongs in this folder.
// A signed manifest of version 2 found where version 1 is expected is refused here.
Result<void> check_identity(const ModuleManifestV1& manifest, const ModuleRef& expected) {
  if (manifest.module_id != expected.id || manifest.version != expected.version ||
      manifest.target != expected.target) {
    return fail("module_ref_invalid", "Установленная версия не соответствует ссылке");
  }
  return {};
}

Result<void> add_file(std::string relative, std::set<std::string>& files) {
  if (!vorlane_model::text::is_valid_utf8(relative)) {
    return fail("module_path_invalid", "Имя файла не является UTF-8");
  }
  // Names are collected with forward slashes, so that they compare with the manifest's paths as
  // plain text.
  std::ranges::replace(relative, '\\', '/');
  files.insert(std::move(relative));
  // Checked after each insertion, so a huge folder stops the walk one file past the limit instead
  // of filling memory.
  if (files.size() > kMaxInstalledFiles) {
    return fail("module_oversize", "Слишком много файлов установленного модуля");
  }
  return {};
}

// The walk below an open folder; `prefix` is that folder's path relative to
// the version folder, empty or ending in a slash.
Result<void> collect_at(int folder, const std::string& prefix, std::set<std::string>& files) {
  VORLANE_ASSIGN_OR_RETURN(const auto entries,
                           fs::as_result(fs::file_system().list_folder(folder)));
  for (const auto& entry : entries) {
    // The entry itself is examined, not what it points to, so a link is seen as a link and refused
    // below.
    VORLANE_ASSIGN_OR_RETURN(const auto info, fs::as_result(fs::file_system().stat_at(
                                                  folder, entry.name, AT_SYMLINK_NOFOLLOW)));
    const std::string relative = prefix + entry.name;
    switch (fs::kind_of_mode(info.st_mode)) {
      case fs::EntryKind::regular:
        VORLANE_TRY(add_file(relative, files));
        break;
      case fs::EntryKind::folder: {
        // Opened relative to the parent's descriptor and without following links, so a folder
        // replaced by a link after the stat above fails to open instead of leading the walk
        // elsewhere. Each level of nesting keeps one descriptor open until its subtree is done.
        VORLANE_ASSIGN_OR_RETURN(auto inner,
                                 fs::as_result(fs::file_system().open_at(
                                     folder, entry.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0)));
        VORLANE_TRY(collect_at(inner.get(), relative + "/", files));
        break;
      }
      case fs::EntryKind::symbolic_link:
        return fail(kFileTypeCode, kLinkMessage);
      default:
        return fail(kFileTypeCode, kSpecialMessage);
    }
  }
  return {};
}

Result<void> check_file_list(const std::filesystem::path& folder,
                             const ModuleManifestV1& manifest) {
  std::set<std::string> found;
  VORLANE_TRY(collect(folder, folder, found));
  std::set<std::string> listed{"module.json", "module.sig"};
  for (const auto& file : manifest.files) listed.insert(file.path);
  // Comparing whole sets catches a missing file and an extra one alike. The two metadata files are
  // added by hand because the manifest does not list them.
  if (found != listed) {
    return fail("module_file_list_mismatch", "Состав установленной версии изменён");
  }
  return {};
}

Result<void> check_installed_file(const std::filesystem::path& folder, const ModuleFile& file) {
  VORLANE_ASSIGN_OR_RETURN(
      const auto opened,
      fs::open_regular_no_follow(folder / file.path, {AppError(kFileTypeCode, kLinkMessage),
                                                      AppError(kFileTypeCode, kSpecialMessage)}));
  // Size and mode come from the opened file and cost no reading, so they are compared before the
  // content is hashed.
  if (opened.size != file.bytes) {
    return fail("module_size_mismatch", "Размер установленного файла изменён");
  }
  if (((opened.mode & kExecutableBits) != 0) != file.executable) {
    return fail("module_executable_invalid", "Executable-флаг установленного файла изменён");
  }
  // The known size is the limit: a file that grows while it is read is refused as oversized, and
  // one that shrinks fails the hash comparison.
  VORLANE_ASSIGN_OR_RETURN(const auto content, digest_open_file(opened.fd.get(), file.bytes));
  if (content.sha256 != file.sha256) {
    return fail("module_hash_mismatch", "Установленный файл повреждён");
  }
  return {};
}

}  // namespace

Result<ModuleManifestV1> verify_materialized(const std::filesystem::path& folder,
                                             const ModuleRef& expected,
                                             const trust::TrustStore& trust,
                                             const CoreCapabilities& capabilities) {
  VORLANE_TRY(trust.check_artifact(expected.archive_sha256));
  VORLANE_ASSIGN_OR_RETURN(const auto manifest_bytes,
                           read_small(folder / "module.json", kMaxManifestBytes));
  VORLANE_ASSIGN_OR_RETURN(const auto signature_bytes,
                           read_small(folder / "module.sig", kMaxSignatureBytes));
  // The signature covers the raw bytes, so it is checked on them before the parser sees them.
  VORLANE_TRY(trust.verify_release(trust::kModuleTag, manifest_bytes, signature_bytes));
  VORLANE_ASSIGN_OR_RETURN(auto manifest, json::parse<ModuleManifestV1>(manifest_bytes));
  VORLANE_TRY(check_identity(manifest, expected));
  VORLANE_TRY(check_trusted_manifest(manifest, capabilities));
  VORLANE_TRY(check_file_list(folder, manifest));
  // module.json and module.sig are not rehashed here, as their bytes already went through the
  // signature check.
  for (const auto& file : manifest.files) VORLANE_TRY(check_installed_file(folder, file));
  return manifest;
}

// The size found on opening refuses a large file at once, and read_at_most still applies the limit
// in case the file grows afterwards. A link or a special file gives the same damaged-metadata
// error. The opened file must stay alive while its bare descriptor is in use.
Result<std::string> read_small(const std::filesystem::path& path, std::uint64_t limit) {
  const AppError damaged(kFileTypeCode, "Метаданные установленного модуля повреждены");
  VORLANE_ASSIGN_OR_RETURN(const auto file, fs::open_regular_no_follow(path, {damaged, damaged}));
  if (file.size > limit) return fail(damaged);
  const int fd = file.fd.get();
  return read_at_most([fd](std::span<std::byte> buffer) { return fs::read_some(fd, buffer); },
                      limit, AppError("module_oversize", "Метаданные слишком велики"));
}

Result<void> collect(const std::filesystem::path& version_folder,
                     const std::filesystem::path& folder, std::set<std::string>& files) {
  // Compared by path text alone, without touching the disk. For a version folder m/v1, the folder
  // m/v1/payload gives the prefix "payload/", m/v1 itself gives an empty prefix, and m/v2 gives
  // "../v2" and is refused.
  const auto inside = folder.lexically_relative(version_folder);
  if (inside.empty() || *inside.begin() == "..") {
    return fail("module_path_invalid", "Файл вне модуля");
  }
  std::string prefix = inside == "." ? std::string() : inside.generic_string() + "/";
  VORLANE_ASSIGN_OR_RETURN(auto opened, fs::open_folder_no_follow(folder));
  return collect_at(opened.get(), prefix, files);
}

}  // namespace vorlane_modules::package
