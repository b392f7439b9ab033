/*
 * Turns a source selection, import options and a job directory into a grant record, and writes
 * that record as JSON. Each path passes through NativePathV1::from_path, and the first that fails
 * ends the build with its own error, so a caller gets a whole grant or none. Options and the
 * archive member are copied unchanged. The field table ties the struct's members to their JSON
 * keys for the codec.
 */
#include "vorlane_module_contracts/worker/source_grant.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_module_contracts::wire {

vorlane_model::error::Result<SourceGrantV1> SourceGrantV1::build(
    const vorlane_model::import::SourceSelection& selection,
    const vorlane_model::import::ImportOptions& options, const std::filesystem::path& job_root) {
  SourceGrantV1 grant;
  VORLANE_ASSIGN_OR_RETURN(grant.main, NativePathV1::from_path(selection.main));
  for (const auto& attachment : selection.attachments) {
    VORLANE_ASSIGN_OR_RETURN(auto path, NativePathV1::from_path(attachment));
    grant.attachments.push_back(std::move(path));
  }
  VORLANE_ASSIGN_OR_RETURN(grant.job_root, NativePathV1::from_path(job_root));
  VORLANE_ASSIGN_OR_RETURN(grant.scratch_dir, NativePathV1::from_path(selection.scratch_dir));
  grant.options = options;
  grant.archive_member = selection.archive_member;
  return grant;
}

}  // namespace vorlane_module_contracts::wire

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::wire::SourceGrantV1;

// archive_member is the one optional key here: it is left out when the member has no value.
constexpr auto kSourceGrant = record_fields(
    "SourceGrantV1", field("main", &SourceGrantV1::main),
    field("attachments", &SourceGrantV1::attachments), field("job_root", &SourceGrantV1::job_root),
    field("scratch_dir", &SourceGrantV1::scratch_dir), field("options", &SourceGrantV1::options),
    field("archive_member", &SourceGrantV1::archive_member).omitted_when_absent());

}  // namespace

void Codec<SourceGrantV1>::write(JsonWriter& out, const SourceGrantV1& grant) {
  kSourceGrant.write(out, grant);
}

}  // namespace vorlane_model::json
