/*
 * Converts the backup receipt to JSON text and back. The field tables tie each JSON name to a
 * struct member, and the codecs use the same table for writing and reading, so the two directions
 * cannot drift apart. The receipt's codec relies on those of its files and packages for the nested
 * lists.
 */
#include "vorlane_host/profile/backup_receipt.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_host::profile_upgrade {

// The size of this exact text is what the backup checks against the reader's limit before writing
// it.
std::string receipt_text(const ProfileBackupReceipt& receipt) {
  return vorlane_model::json::to_pretty(receipt);
}

// Judges only the form of the text. Whether the listed files exist and match is checked by
// verify_backup_files.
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

namespace {

// A member missing from its table is neither written nor read, so a new field has to be added here
// as well as to the struct.
constexpr auto kFile = record_fields(
    "ProfileBackupFile", field("relative_path", &ProfileBackupFile::relative_path),
    field("bytes", &ProfileBackupFile::bytes), field("sha256", &ProfileBackupFile::sha256));

constexpr auto kPackage =
    record_fields("ProfilePackageRef", field("dictionary_id", &ProfilePackageRef::dictionary_id),
                  field("dictionary_version", &ProfilePackageRef::dictionary_version));

// Renaming a key here changes the format of backup.json, and receipts written earlier still carry
// the old name.
constexpr auto kReceipt =
    record_fields("ProfileBackupReceipt", field("backup_id", &ProfileBackupReceipt::backup_id),
                  field("created_unix_seconds", &ProfileBackupReceipt::created_unix_seconds),
                  field("core_version", &ProfileBackupReceipt::core_version),
                  field("library_schema", &ProfileBackupReceipt::library_schema),
                  field("user_schema", &ProfileBackupReceipt::user_schema),
                  field("files", &ProfileBackupReceipt::files),
                  field("packages", &ProfileBackupReceipt::packages),
                  field("modules", &ProfileBackupReceipt::modules));

}  // namespace

// These definitions must stay in vorlane_model::json, the namespace of the Codec template they
// specialize.
void Codec<ProfileBackupFile>::write(JsonWriter& out, const ProfileBackupFile& file) {
  kFile.write(out, file);
}

JsonResult<ProfileBackupFile> Codec<ProfileBackupFile>::read(const Node& node) {
  return kFile.read(node);
}

void Codec<ProfilePackageRef>::write(JsonWriter& out, const ProfilePackageRef& ref) {
  kPackage.write(out, ref);
}

JsonResult<ProfilePackageRef> Codec<ProfilePackageRef>::read(const Node& node) {
  return kPackage.read(node);
}

void Codec<ProfileBackupReceipt>::write(JsonWriter& out, const ProfileBackupReceipt& receipt) {
  kReceipt.write(out, receipt);
}

JsonResult<ProfileBackupReceipt> Codec<ProfileBackupReceipt>::read(const Node& node) {
  return kReceipt.read(node);
}

}  // namespace vorlane_model::json
