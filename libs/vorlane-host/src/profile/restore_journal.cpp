/*
 * Turns the record of a pending restore, a pair of folder paths, into compact JSON and back, using
 * one field table for both directions so that writing and reading cannot drift apart.
 */
#include "vorlane_host/profile/restore_journal.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"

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

namespace {

// These keys are the on-disk form: a journal left by an interrupted restore must still match them
// at the next recovery.
constexpr auto kJournal = record_fields("RestoreJournal", field("staged", &RestoreJournal::staged),
                                        field("preserved", &RestoreJournal::preserved));

}  // namespace

void Codec<RestoreJournal>::write(JsonWriter& out, const RestoreJournal& journal) {
  kJournal.write(out, journal);
}

JsonResult<RestoreJournal> Codec<RestoreJournal>::read(const Node& node) {
  return kJournal.read(node);
}

}  // namespace vorlane_model::json
