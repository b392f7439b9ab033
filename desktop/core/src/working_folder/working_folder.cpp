/*
 * Decides where the profile lives. A record file beside the default profile names another
 * location, and a missing record means the default. load turns that record into a WorkingFolder,
 * folder gives the profile's parent, and move_to picks a new profile path under a chosen folder
 * and lets the engine relocate to it, with a callback that writes the record. A move leaves the
 * WorkingFolder object unchanged, so it goes on describing what load found.
 */
#include "vorlane_desktop/working_folder/working_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "vorlane_host/host/host.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_host/profile/record_file.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_desktop::working_folder {

namespace {

namespace stdfs = std::filesystem;
namespace vfs = vorlane_model::fs;
using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::wire::NativePathV1;

constexpr std::string_view kLocationExtension = ".location.json";

AppError outside_app_data() {
  return AppError("invalid_working_folder", "Выберите папку вне служебных данных Vorlane");
}

Result<stdfs::path> resolved(const stdfs::path& path) {
  return vfs::as_result(vfs::file_system().real_path(path));
}

// Uses stat rather than lstat, so a link to a folder counts as one; a failed lookup reads as "not
// a folder".
bool is_folder(const stdfs::path& path) {
  auto status = vfs::file_system().stat(path);
  return status && S_ISDIR(status->st_mode);
}

// `<target>/profile` unless something (a dangling link included) is there,
// else `<target>/profile-<uuid>`, which the engine refuses if it exists.
Result<stdfs::path> new_profile_folder(const stdfs::path& target) {
  stdfs::path plain = target / "profile";
  auto status = vfs::file_system().lstat(plain);
  // Only ENOENT shows that the name is free. Another failure, such as a denied lookup, is returned
  // and not taken for either case.
  if (!status && status.error() == ENOENT) return plain;
  if (!status) return std::unexpected(AppError::from_errno(status.error()));
  return target / ("profile-" + vorlane_model::id::new_uuid_v4_text());
}

}  // namespace

AppError working_folder_unavailable() {
  return AppError("working_folder_unavailable",
                  "Рабочая папка Vorlane недоступна. Подключите диск или восстановите доступ к "
                  "папке и откройте Vorlane снова.");
}

AppError no_working_folder() {
  return AppError("invalid_working_folder", "У профиля нет рабочей папки");
}

Result<stdfs::path> location_from_text(std::string_view text) {
  VORLANE_ASSIGN_OR_RETURN(auto record, vorlane_model::json::from_text<NativePathV1>(text));
  VORLANE_ASSIGN_OR_RETURN(stdfs::path path, record.to_path());
  auto parent = vorlane_host::profile_upgrade::parent_folder(path);
  // The profile itself is not looked for here, only its parent, so a record that points to an
  // unplugged disk ends as "unavailable".
  if (!path.is_absolute() || !parent || !is_folder(*parent))
    return fail(working_folder_unavailable());
  return path;
}

Result<WorkingFolder> WorkingFolder::load(stdfs::path default_profile, stdfs::path app_data) {
  WorkingFolder folder;
  folder.location_file = default_profile;
  // `+=` joins without a separator: `<data>/profile` gets its record at
  // `<data>/profile.location.json`, beside the folder and not inside it.
  folder.location_file += std::string(kLocationExtension);
  folder.app_data = std::move(app_data);
  auto text = vorlane_host::profile_upgrade::read_record_file(folder.location_file);
  // Only a missing record selects the default profile. If an unreadable one did so too, a user
  // with a moved profile would start on the wrong library.
  if (!text && text.error().code == "file_not_found") {
    folder.profile_path = std::move(default_profile);
    return folder;
  }
  if (!text) return std::unexpected(std::move(text).error());
  VORLANE_ASSIGN_OR_RETURN(folder.profile_path, location_from_text(*text));
  folder.custom = true;
  return folder;
}

Result<void> WorkingFolder::check_recovered_profile() const {
  if (!custom) return {};
  // A moved profile must already hold its library as a regular file; a default profile has passed
  // above without this check.
  auto status = vfs::file_system().stat(profile_path / "library.sqlite");
  if (!status || !S_ISREG(status->st_mode)) return fail(working_folder_unavailable());
  return {};
}

Result<stdfs::path> WorkingFolder::folder() const {
  auto parent = vorlane_host::profile_upgrade::parent_folder(profile_path);
  if (!parent) return fail(no_working_folder());
  return *parent;
}

Result<bool> WorkingFolder::move_to(vorlane_host::Host& engine, const stdfs::path& target) const {
  VORLANE_ASSIGN_OR_RETURN(stdfs::path chosen, resolved(target));
  VORLANE_ASSIGN_OR_RETURN(stdfs::path current, folder());
  // Both sides are resolved before the comparison, so a link to the current folder is still
  // recognised as the same place.
  VORLANE_ASSIGN_OR_RETURN(current, resolved(current));
  if (chosen == current) return false;
  const stdfs::path data = resolved(app_data).value_or(app_data);
  // The data folder itself is allowed as a target, folders below it are not: with data in `/d`,
  // `/d` passes and `/d/x` is refused.
  if (!is_folder(chosen) ||
      (chosen != data && vorlane_host::profile_upgrade::lies_within(chosen, data)))
    return fail(outside_app_data());
  VORLANE_ASSIGN_OR_RETURN(stdfs::path profile, new_profile_folder(chosen));
  VORLANE_ASSIGN_OR_RETURN(auto record, NativePathV1::from_path(profile));
  // The record's bytes are ready before the engine starts, so a path that cannot be encoded fails
  // before anything moves.
  const std::string bytes = vorlane_model::json::to_compact(record);
  // The record is written from inside the relocation, and the engine receives the callback's
  // result, so it learns whether the new location was stored.
  VORLANE_TRY(engine.relocate_profile(
      profile, [&]() -> Result<void> { return commit_location(location_file, bytes); }));
  return true;
}

Result<void> commit_location(const stdfs::path& location_file, std::string_view bytes) {
  if (vfs::write_file_durable(location_file, bytes)) return {};
  // The rename may have happened before the step that failed; what counts
  // is what the next start will read.
  auto stored = vorlane_host::profile_upgrade::read_record_file(location_file);
  if (stored && *stored == bytes) return {};
  return fail("working_folder_write_failed", "Не удалось сохранить рабочую папку");
}

}  // namespace vorlane_desktop::working_folder
