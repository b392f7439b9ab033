#pragma once

namespace vorlane_storage::package::schema {

// Runs in one batch when a package is finished. Pairs every previous article
// with the new article of the same identity key when that key, or the pair of
// key and fingerprint, is unique on both sides; a pair counts only when the
// parents form a counted pair too (both top-level, or recursively), so an
// article keeps its id only together with its whole chain of ancestors. The
// counts and candidates are materialised in indexed temporary tables so that
// every step is a join on an index, not a scan per row. Without a previous
// version nothing can pair, so the builder skips it.
inline constexpr const char* kIdentityCarryOver =
    "COMMIT; BEGIN IMMEDIATE;"
    "CREATE TEMP TABLE new_identity AS SELECT entry_id, identity_key, fingerprint, "
    "parent_source_id, COUNT(*) OVER (PARTITION BY identity_key) AS key_count, "
    "COUNT(*) OVER (PARTITION BY identity_key, fingerprint) AS pair_count FROM entries;"
    "CREATE INDEX temp.new_identity_key ON new_identity(identity_key);"
    "CREATE TEMP TABLE old_identity AS SELECT entry_id, identity_key, fingerprint, parent_id, "
    "COUNT(*) OVER (PARTITION BY identity_key) AS key_count, "
    "COUNT(*) OVER (PARTITION BY identity_key, fingerprint) AS pair_count "
    "FROM previous_identity;"
    "CREATE TEMP TABLE carry_candidate AS SELECT o.entry_id AS old_id, n.entry_id AS new_id, "
    "o.parent_id AS old_parent, n.parent_source_id AS new_parent_source "
    "FROM old_identity o JOIN new_identity n ON n.identity_key=o.identity_key "
    "WHERE (o.key_count=1 AND n.key_count=1) "
    "OR (o.fingerprint=n.fingerprint AND o.pair_count=1 AND n.pair_count=1);"
    "CREATE INDEX temp.carry_candidate_parent ON carry_candidate(old_parent);"
    "CREATE TEMP TABLE carry_matched(old_id TEXT NOT NULL, new_id TEXT PRIMARY KEY);"
    "INSERT INTO carry_matched(old_id, new_id) WITH RECURSIVE valid(old_id, new_id) AS ("
    "SELECT old_id, new_id FROM carry_candidate "
    "WHERE old_parent IS NULL AND new_parent_source IS NULL "
    "UNION "
    "SELECT c.old_id, c.new_id FROM valid v "
    "JOIN carry_candidate c ON c.old_parent=v.old_id "
    "JOIN entries np ON np.source_id=c.new_parent_source AND np.entry_id=v.new_id) "
    "SELECT old_id, new_id FROM valid;"
    "INSERT INTO identity_remap(old_entry_id, new_entry_id, status) "
    "SELECT old_id, new_id, 'matched' FROM carry_matched;"
    "INSERT INTO identity_remap(old_entry_id, new_entry_id, status) "
    "SELECT p.entry_id, NULL, CASE WHEN EXISTS(SELECT 1 FROM new_identity n "
    "WHERE n.identity_key=p.identity_key) THEN 'ambiguous' ELSE 'missing' END "
    "FROM previous_identity p WHERE NOT EXISTS(SELECT 1 FROM identity_remap r "
    "WHERE r.old_entry_id=p.entry_id);"
    "UPDATE entries SET entry_id=(SELECT m.old_id FROM carry_matched m "
    "WHERE m.new_id=entries.entry_id) "
    "WHERE entry_id IN (SELECT new_id FROM carry_matched);"
    "UPDATE identity_remap SET new_entry_id=old_entry_id WHERE status='matched';";

// Then, with or without a previous version, in the same transaction: every
// child's parent by its (possibly carried) entry id. Both this and the check
// for orphans read the whole table, so a build without any child skips them.
inline constexpr const char* kParentLinks =
    "UPDATE entries SET parent_id=(SELECT p.entry_id FROM entries p "
    "WHERE p.source_id=entries.parent_source_id) WHERE parent_source_id IS NOT NULL;";

}  // namespace vorlane_storage::package::schema
