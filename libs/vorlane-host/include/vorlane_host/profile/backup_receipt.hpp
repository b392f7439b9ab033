#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_host::profile_upgrade {

// One copied file of a backup, its path relative to the backup folder.
struct ProfileBackupFile {
  vorlane_module_contracts::wire::NativePathV1 relative_path;
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hex digits

  friend bool operator==(const ProfileBackupFile&, const ProfileBackupFile&) = default;
};

// One `packages/<dictionary id>/<version>/` folder of a backup.
struct ProfilePackageRef {
  std::string dictionary_id;
  std::string dictionary_version;

  friend bool operator==(const ProfilePackageRef&, const ProfilePackageRef&) = default;
};

// The receipt of a full backup, the whole of its `backup.json`. It lists
// every file of the backup folder but itself; a restore trusts nothing the
// receipt does not list and hashes every listed file before using it.
struct ProfileBackupReceipt {
  std::string backup_id;             // random UUID, also the folder's name
  std::string created_unix_seconds;  // decimal text, not a number
  std::string core_version;
  std::uint32_t library_schema = 0;
  std::uint32_t user_schema = 0;
  std::vector<ProfileBackupFile> files;
  std::vector<ProfilePackageRef> packages;
  std::vector<vorlane_module_contracts::manifest::ModuleRef> modules;

  friend bool operator==(const ProfileBackupReceipt&, const ProfileBackupReceipt&) = default;
};

// The text of `backup.json`: pretty, two blanks a level, no final newline.
[[nodiscard]] std::string receipt_text(const ProfileBackupReceipt& receipt);

// Reads a receipt from the whole text of `backup.json`: every member
// required, unknown ones skipped, a repeated one refused, only white space
// after the value. Failures are `invalid_data`.
[[nodiscard]] vorlane_model::error::Result<ProfileBackupReceipt> parse_receipt(
    std::string_view text);

}  // namespace vorlane_host::profile_upgrade

namespace vorlane_model::json {

template <>
struct Codec<vorlane_host::profile_upgrade::ProfileBackupFile> {
  static void write(JsonWriter& out, const vorlane_host::profile_upgrade::ProfileBackupFile& file);
  static JsonResult<vorlane_host::profile_upgrade::ProfileBackupFile> read(const Node& node);
};

template <>
struct Codec<vorlane_host::profile_upgrade::ProfilePackageRef> {
  static void write(JsonWriter& out, const vorlane_host::profile_upgrade::ProfilePackageRef& ref);
  static JsonResult<vorlane_host::profile_upgrade::ProfilePackageRef> read(const Node& node);
};

template <>
struct Codec<vorlane_host::profile_upgrade::ProfileBackupReceipt> {
  static void write(JsonWriter& out,
                    const vorlane_host::profile_upgrade::ProfileBackupReceipt& receipt);
  static JsonResult<vorlane_host::profile_upgrade::ProfileBackupReceipt> read(const Node& node);
};

}  // namespace vorlane_model::json
