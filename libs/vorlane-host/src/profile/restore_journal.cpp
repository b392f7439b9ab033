#include "vorlane_host/profile/restore_journal.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_host::profile_upgrade {

std::string journal_text(const RestoreJournal& journal) {
  return vorlane_model::json::to_compact(journal);
}

vorlane_model::error::Result<RestoreJournal> parse_journal(std::string_view text) {
  VORLANE_ASSIGN_OR_RETURN(auto journal, vorlane_model::json::from_text<RestoreJournal>(text));
  return journal;
}

}  // namespace vorlane_host::profile_upgrade

namespace vorlane_model::json {

using vorlane_host::profile_upgrade::RestoreJournal;

void Codec<RestoreJournal>::write(JsonWriter& out, const RestoreJournal& journal) {
  ObjectWriter(out).field("staged", journal.staged).field("preserved", journal.preserved);
}

JsonResult<RestoreJournal> Codec<RestoreJournal>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"staged", "preserved"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "RestoreJournal", kFields));
  RestoreJournal journal;
  VORLANE_TRY(fields.required("staged", journal.staged));
  VORLANE_TRY(fields.required("preserved", journal.preserved));
  return journal;
}

}  // namespace vorlane_model::json
