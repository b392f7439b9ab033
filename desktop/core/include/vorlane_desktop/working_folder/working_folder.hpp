#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host {
class Host;
}

namespace vorlane_desktop::working_folder {

// Where the profile of this run lives. By default the profile is
// `<app data>/profile`, so the working folder (the profile's parent) is the
// app data folder itself; after the user moved the profile, the location
// file `<app data>/profile.location.json` names the new profile folder and
// every later start opens it there.
//
// Built once by the start-up sequence, then shared read-only: a move does
// not change it, so until the restart the commands still describe the
// profile that is open. Any thread may read it.
struct WorkingFolder {
  std::filesystem::path location_file;  // `<default profile>.location.json`
  std::filesystem::path profile_path;   // the profile this run opens
  std::filesystem::path app_data;
  bool custom = false;  // profile_path came from the location file

  // Reads the location file (at most 16 MiB, through the fs seam). Absent:
  // the default profile. Failures, none of which falls back to the default
  // profile: a read error (file-system codes), `invalid_data` (not one
  // native path record), `invalid_native_path` (it does not decode),
  // `working_folder_unavailable` (not absolute, or its parent is no
  // existing folder: a disconnected drive).
  [[nodiscard]] static vorlane_model::error::Result<WorkingFolder> load(
      std::filesystem::path default_profile, std::filesystem::path app_data);

  // After profile preparation: a moved profile must hold `library.sqlite`
  // (a link to a regular file counts), else `working_folder_unavailable`.
  // The default profile is not looked at.
  [[nodiscard]] vorlane_model::error::Result<void> check_recovered_profile() const;

  // The parent of `profile_path`; `invalid_working_folder` "У профиля нет
  // рабочей папки" when it has none.
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> folder() const;

  // Moves the profile into `target` through the engine's relocation, whose
  // commit step writes the location file. False when `target` already is
  // the working folder (nothing done). Refusals of its own:
  // `invalid_working_folder` (no working folder; target not a folder, or
  // below the app data folder), file-system codes; the engine's refusals
  // pass unchanged. Runs as long as copying the profile takes: call it on
  // the blocking pool. After success the engine refuses every write.
  [[nodiscard]] vorlane_model::error::Result<bool> move_to(
      vorlane_host::Host& engine, const std::filesystem::path& target) const;
};

// The profile folder a location file's text names: one native path record
// (blank space and key order free) of an absolute path whose parent is an
// existing folder. Refusals as `WorkingFolder::load` answers them.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> location_from_text(
    std::string_view text);

// The commit step of a move: replaces the location file atomically with
// `bytes`. When a step of the replacement fails, the file is read back; if
// it already holds exactly `bytes` (the rename took place and only a later
// flush failed) the commit stands, otherwise `working_folder_write_failed`
// "Не удалось сохранить рабочую папку".
[[nodiscard]] vorlane_model::error::Result<void> commit_location(
    const std::filesystem::path& location_file, std::string_view bytes);

[[nodiscard]] vorlane_model::error::AppError working_folder_unavailable();
[[nodiscard]] vorlane_model::error::AppError no_working_folder();

}  // namespace vorlane_desktop::working_folder
