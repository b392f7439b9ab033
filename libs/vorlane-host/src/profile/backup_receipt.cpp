#include "vorlane_host/profile/backup_receipt.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_host::profile_upgrade {

std::string receipt_text(const ProfileBackupReceipt& receipt) {
  return vorlane_model::json::to_pretty(receipt);
}

vorlane_model::error::Result<ProfileBackupReceipt> parse_receipt(std::string_view text) {
  VORLANE_ASSIGN_OR_RETURN(auto receipt,
                           vorlane_model::json::from_text<ProfileBackupReceipt>(text));
  return receipt;
}

}  // namespace vorlane_host::profile_upgrade

namespace vorlane_model::json {

using vorlane_host::profile_upgrade::ProfileBackupFile;
using vorlane_host::profile_upgrade::ProfileBackupReceipt;
using vorlane_host::profile_upgrade::ProfilePackageRef;

void Codec<ProfileBackupFile>::write(JsonWriter& out, const ProfileBackupFile& file) {
  ObjectWriter(out)
      .field("relative_path", file.relative_path)
      .field("bytes", file.bytes)
      .field("sha256", file.sha256);
}

JsonResult<ProfileBackupFile> Codec<ProfileBackupFile>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"relative_path", "bytes", "sha256"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ProfileBackupFile", kFields));
  ProfileBackupFile file;
  VORLANE_TRY(fields.required("relative_path", file.relative_path));
  VORLANE_TRY(fields.required("bytes", file.bytes));
  VORLANE_TRY(fields.required("sha256", file.sha256));
  return file;
}

void Codec<ProfilePackageRef>::write(JsonWriter& out, const ProfilePackageRef& ref) {
  ObjectWriter(out)
      .field("dictionary_id", ref.dictionary_id)
      .field("dictionary_version", ref.dictionary_version);
}

JsonResult<ProfilePackageRef> Codec<ProfilePackageRef>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"dictionary_id", "dictionary_version"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ProfilePackageRef", kFields));
  ProfilePackageRef ref;
  VORLANE_TRY(fields.required("dictionary_id", ref.dictionary_id));
  VORLANE_TRY(fields.required("dictionary_version", ref.dictionary_version));
  return ref;
}

void Codec<ProfileBackupReceipt>::write(JsonWriter& out, const ProfileBackupReceipt& receipt) {
  ObjectWriter(out)
      .field("backup_id", receipt.backup_id)
      .field("created_unix_seconds", receipt.created_unix_seconds)
      .field("core_version", receipt.core_version)
      .field("library_schema", receipt.library_schema)
      .field("user_schema", receipt.user_schema)
      .field("files", receipt.files)
      .field("packages", receipt.packages)
      .field("modules", receipt.modules);
}

JsonResult<ProfileBackupReceipt> Codec<ProfileBackupReceipt>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"backup_id",    "created_unix_seconds",
                                                 "core_version", "library_schema",
                                                 "user_schema",  "files",
                                                 "packages",     "modules"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ProfileBackupReceipt", kFields));
  ProfileBackupReceipt receipt;
  VORLANE_TRY(fields.required("backup_id", receipt.backup_id));
  VORLANE_TRY(fields.required("created_unix_seconds", receipt.created_unix_seconds));
  VORLANE_TRY(fields.required("core_version", receipt.core_version));
  VORLANE_TRY(fields.required("library_schema", receipt.library_schema));
  VORLANE_TRY(fields.required("user_schema", receipt.user_schema));
  VORLANE_TRY(fields.required("files", receipt.files));
  VORLANE_TRY(fields.required("packages", receipt.packages));
  VORLANE_TRY(fields.required("modules", receipt.modules));
  return receipt;
}

}  // namespace vorlane_model::json
