/*
 * Decides which folder an export is written to and keeps a picked folder on disk as a small JSON
 * record. export_destination_of prefers the session's folder, then the remembered one, then the
 * profile folder. When a folder is picked, settle_export_folder comes first and its result goes to
 * remember_export_folder. Reading is lenient, as an unusable record only moves the choice on,
 * while settling and saving report their errors.
 */
#include "vorlane_desktop/module_service/export_folder.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_desktop::module_service {

namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_module_contracts::wire::NativePathV1;

// A Base64 path of the longest name Linux resolves (4,096 bytes) and its
// record's keys fit well within this.
constexpr std::size_t kRecordLimit = 64 * 1024;

}  // namespace

// stat follows links, so a link to a folder counts as one; a failed stat counts as no folder.
bool is_existing_folder(const std::filesystem::path& path) {
  auto info = vorlane_model::fs::file_system().stat(path);
  return info && S_ISDIR(info->st_mode);
}

// A record that is missing, too large, unreadable or relative, or whose folder is gone, gives
// nullopt, so the caller falls through to its next choice.
std::optional<std::filesystem::path> remembered_export_folder(const std::filesystem::path& file) {
  auto bytes = vorlane_model::fs::read_bounded(file, kRecordLimit,
                                               AppError("export_folder_invalid", "too large"));
  if (!bytes) return std::nullopt;
  auto record = vorlane_model::json::from_text<NativePathV1>(*bytes);
  if (!record) return std::nullopt;
  auto path = record->to_path();
  if (!path || !path->is_absolute() || !is_existing_folder(*path)) return std::nullopt;
  return std::move(*path);
}

std::filesystem::path export_destination_of(
    const std::optional<std::filesystem::path>& session_folder,
    const std::optional<std::filesystem::path>& remembered_file,
    const std::filesystem::path& profile_folder) {
  // Tested on each call, since the folder may have been removed after it was picked.
  if (session_folder && is_existing_folder(*session_folder)) return *session_folder;
  if (remembered_file) {
    if (auto remembered = remembered_export_folder(*remembered_file)) return std::move(*remembered);
  }
  return profile_folder;
}

Result<std::filesystem::path> settle_export_folder(const std::filesystem::path& picked) {
  // Links are resolved before the test, so the path tested is the same one that is returned.
  VORLANE_ASSIGN_OR_RETURN(auto canonical, vorlane_model::fs::as_result(
                                               vorlane_model::fs::file_system().real_path(picked)));
  if (!is_existing_folder(canonical)) {
    return std::unexpected(bad("export_folder_required"));
  }
  return canonical;
}

Result<void> remember_export_folder(const std::filesystem::path& file,
                                    const std::filesystem::path& folder) {
  auto record = NativePathV1::from_path(folder);
  // A path that cannot be encoded and a write that fails end in the same error below; the cause is
  // not passed on.
  auto written =
      record ? vorlane_model::fs::write_file_durable(file, vorlane_model::json::to_compact(*record))
             : Result<void>(std::unexpected(record.error()));
  if (!written) {
    return std::unexpected(
        AppError("export_folder_save_failed", "Не удалось запомнить папку результата"));
  }
  return {};
}

}  // namespace vorlane_desktop::module_service
