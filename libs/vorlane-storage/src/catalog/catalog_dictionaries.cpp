/*
 * Keeps the record of which dictionary versions are installed, active or obsolete, how
 * dictionaries are grouped, and a revision number that moves when that picture changes. Calls work
 * on one connection under mutex_; bump_revision, read_snapshot and optional_version take no lock
 * themselves and count on their caller to hold it. A change made of several statements runs in one
 * transaction that ends with the revision update, so both land together or not at all. A version
 * enters through activate, may later become the previous one, and once it is neither it shows up
 * in obsolete_versions, from where forget_obsolete_version can drop it. The codec at the end turns
 * a group into JSON and back.
 */
#include <sys/stat.h>

#include <algorithm>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_storage/catalog/catalog.hpp"
#include "vorlane_storage/database.hpp"
#include "vorlane_storage/identifier.hpp"
#include "vorlane_storage/sqlite/integers.hpp"

namespace vorlane_storage::catalog {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::json::Value;

namespace {

// Widens to the 64-bit type that bind_all takes and keeps a page between 1 and 101 rows: a limit
// of 0 becomes 1, and 500 becomes 101.
std::int64_t clamp_page_limit(std::uint32_t limit) {
  return std::clamp<std::int64_t>(limit, 1, 101);
}

// A failed stat counts as "no", so a missing path and a directory get the same answer.
bool is_regular_file_followed(const std::filesystem::path& path) {
  auto info = vorlane_model::fs::file_system().stat(path);
  return info && S_ISREG(info->st_mode);
}

}  // namespace

// Call it as the last step inside the caller's transaction, so that a reader never sees new data
// under an old revision. If the row with id 1 is absent the update matches nothing and still
// succeeds; read_snapshot is where that shows up as an error.
Result<void> Catalog::bump_revision() {
  return connection_.execute_batch("UPDATE catalog_meta SET revision=revision+1 WHERE id=1");
}

// The queries share one transaction so that the revision, dictionaries, groups and members all
// describe the same state. The caller must hold mutex_ and must not have a transaction open,
// because transactions do not nest.
Result<CatalogSnapshot> Catalog::read_snapshot() {
  return in_transaction(connection_, [&]() -> Result<CatalogSnapshot> {
    CatalogSnapshot snapshot;
    VORLANE_ASSIGN_OR_RETURN(
        auto revision, connection_.prepare_cached("SELECT revision FROM catalog_meta WHERE id=1"));
    VORLANE_ASSIGN_OR_RETURN(bool has_row, revision.step());
    if (!has_row) return fail("database_error", kDatabaseMessage);
    VORLANE_ASSIGN_OR_RETURN(snapshot.revision, read_u64(revision, 0));

    // The LEFT JOIN keeps a ready dictionary even when its version row is missing. COALESCE turns
    // the NULL from that case, or from metadata without an index language, into an empty text.
    VORLANE_ASSIGN_OR_RETURN(
        auto ready,
        connection_.prepare_cached(
            "SELECT d.dictionary_id, d.active_version, d.title, "
            "COALESCE(json_extract(v.metadata,'$.metadata.index_language'),'') "
            "FROM dictionaries d LEFT JOIN dictionary_versions v "
            "ON v.dictionary_id=d.dictionary_id AND v.dictionary_version=d.active_version "
            "WHERE d.status='ready' ORDER BY d.dictionary_id"));
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, ready.step());
      if (!row) break;
      snapshot.dictionaries.push_back(
          {ready.string(0), ready.string(1), ready.string(2), ready.string(3)});
    }

    // Groups are first collected with empty member lists, then filled in by a second query for
    // each. Members are listed whatever their status, so a group can name a dictionary that the
    // ready-only list above leaves out.
    VORLANE_ASSIGN_OR_RETURN(
        auto groups, connection_.prepare_cached(
                         "SELECT group_id, title FROM dictionary_groups ORDER BY group_id"));
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, groups.step());
      if (!row) break;
      snapshot.groups.push_back({groups.string(0), groups.string(1), {}});
    }
    VORLANE_ASSIGN_OR_RETURN(
        auto members,
        connection_.prepare_cached("SELECT dictionary_id FROM group_members WHERE group_id=?1 "
                                   "ORDER BY dictionary_id"));
    for (auto& group : snapshot.groups) {
      // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
      // must come before the bind on each pass.
      members.reset();
      VORLANE_TRY(members.bind(1, group.group_id));
      while (true) {
        VORLANE_ASSIGN_OR_RETURN(bool row, members.step());
        if (!row) break;
        group.dictionary_ids.push_back(members.string(0));
      }
    }
    return snapshot;
  });
}

Result<CatalogSnapshot> Catalog::snapshot() {
  std::lock_guard lock(mutex_);
  return read_snapshot();
}

// Makes a prepared package the active version of its dictionary and returns the resulting
// snapshot. The version row, dictionary row, job stage and revision change in one transaction. The
// snapshot is read after it ends, since read_snapshot opens its own, but still under the same
// lock, so no other call on this catalog slips in between.
Result<CatalogSnapshot> Catalog::activate(std::string_view job_id,
                                          const package::PreparedPackage& package) {
  std::lock_guard lock(mutex_);
  // Checked before anything is written, so an incomplete package leaves the database untouched.
  if (!is_regular_file_followed(package.path / "manifest.json") ||
      !is_regular_file_followed(package.path / "content.sqlite"))
    return fail("incomplete_package", "Пакет ещё не готов");
  const auto& manifest = package.manifest;
  const auto& metadata = manifest.package;
  VORLANE_TRY(in_transaction(connection_, [&]() -> Result<void> {
    std::string metadata_json = vorlane_model::json::to_compact(metadata);
    std::string manifest_json = vorlane_model::json::to_compact(manifest);
    // OR IGNORE leaves an already registered version as it is, including the manifest stored with
    // it, so activating the same version twice does not rewrite its metadata. json(?4) nests the
    // manifest as an object; without it json_set would store it as one quoted string.
    VORLANE_ASSIGN_OR_RETURN(
        auto version,
        connection_.prepare_cached("INSERT OR IGNORE INTO dictionary_versions VALUES(?1,?2,"
                                   "json_set(?3,'$.verified_manifest',json(?4)))"));
    VORLANE_TRY(version.bind_all(metadata.dictionary_id, metadata.dictionary_version, metadata_json,
                                 manifest_json));
    VORLANE_TRY(version.run());

    // The right-hand sides read the row as it was before the update, so the order of the
    // assignments does not matter. With version 1 active, activating 2 gives active 2, previous 1.
    // Activating 2 again keeps previous 1 instead of overwriting it with 2, which would lose the
    // version to go back to.
    VORLANE_ASSIGN_OR_RETURN(
        auto dictionary, connection_.prepare_cached(
                             "INSERT INTO dictionaries(dictionary_id,title,active_version,"
                             "previous_version,status) VALUES(?1,?2,?3,NULL,'ready') "
                             "ON CONFLICT(dictionary_id) DO UPDATE SET title=excluded.title, "
                             "previous_version=CASE WHEN active_version<>excluded.active_version "
                             "THEN active_version ELSE previous_version END, "
                             "active_version=excluded.active_version, status='ready'"));
    VORLANE_TRY(dictionary.bind_all(metadata.dictionary_id, metadata.metadata.title,
                                    metadata.dictionary_version));
    VORLANE_TRY(dictionary.run());

    // Changes just these three members of the job's JSON and keeps the rest. An unknown job_id
    // matches no row and does not stop the activation.
    VORLANE_ASSIGN_OR_RETURN(
        auto job, connection_.prepare_cached(
                      "UPDATE jobs SET data=json_set(data,'$.stage','active_fts_pending',"
                      "'$.dictionary_id',?2,'$.dictionary_version',?3) WHERE job_id=?1"));
    VORLANE_TRY(job.bind_all(job_id, metadata.dictionary_id, metadata.dictionary_version));
    VORLANE_TRY(job.run());
    return bump_revision();
  }));
  return read_snapshot();
}

// `sql` must take the dictionary id as ?1 and give the version in column 0. The caller must hold
// mutex_. An unknown dictionary and a NULL version both come back as an empty optional, so callers
// cannot tell them apart.
Result<std::optional<std::string>> Catalog::optional_version(const char* sql,
                                                             std::string_view dictionary_id) {
  VORLANE_ASSIGN_OR_RETURN(auto query, connection_.prepare_cached(sql));
  VORLANE_TRY(query.bind(1, dictionary_id));
  VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
  if (!row) return std::optional<std::string>();
  return query.optional_text(0);
}

Result<std::optional<std::string>> Catalog::active_version(std::string_view dictionary_id) {
  std::lock_guard lock(mutex_);
  return optional_version("SELECT active_version FROM dictionaries WHERE dictionary_id=?1",
                          dictionary_id);
}

Result<std::optional<std::string>> Catalog::previous_version(std::string_view dictionary_id) {
  std::lock_guard lock(mutex_);
  return optional_version("SELECT previous_version FROM dictionaries WHERE dictionary_id=?1",
                          dictionary_id);
}

// Clears previous_version as well, so the version being left is neither active nor previous. With
// active 3 and previous 2, going back to 2 leaves active 2 and no previous, and obsolete_versions
// then reports 3. The status returns to ready even if the dictionary had been set unavailable.
Result<void> Catalog::rollback_version(std::string_view dictionary_id, std::string_view version) {
  std::lock_guard lock(mutex_);
  return in_transaction(connection_, [&]() -> Result<void> {
    VORLANE_ASSIGN_OR_RETURN(
        auto update,
        connection_.prepare_cached("UPDATE dictionaries SET active_version=?2, "
                                   "previous_version=NULL, status='ready' WHERE dictionary_id=?1"));
    VORLANE_TRY(update.bind_all(dictionary_id, version));
    VORLANE_TRY(update.run());
    return bump_revision();
  });
}

// Changes the status alone: the dictionary drops out of snapshots, which select ready ones, but
// dictionaries_page still lists it and its versions stay in use. A later activate or
// rollback_version makes it ready again.
Result<void> Catalog::set_unavailable(std::string_view dictionary_id) {
  std::lock_guard lock(mutex_);
  return in_transaction(connection_, [&]() -> Result<void> {
    VORLANE_ASSIGN_OR_RETURN(
        auto update, connection_.prepare_cached(
                         "UPDATE dictionaries SET status='unavailable' WHERE dictionary_id=?1"));
    VORLANE_TRY(update.bind(1, dictionary_id));
    VORLANE_TRY(update.run());
    return bump_revision();
  });
}

// Leaves the rows in dictionary_versions behind on purpose of the later cleanup: without a
// dictionaries row, obsolete_versions reports them all. Removing an unknown dictionary succeeds.
Result<void> Catalog::remove_dictionary(std::string_view dictionary_id) {
  VORLANE_TRY(validate_identifier(dictionary_id));
  std::lock_guard lock(mutex_);
  return in_transaction(connection_, [&]() -> Result<void> {
    // Memberships go first because group_members refers to dictionaries by a foreign key.
    VORLANE_ASSIGN_OR_RETURN(auto members, connection_.prepare_cached(
                                               "DELETE FROM group_members WHERE dictionary_id=?1"));
    VORLANE_TRY(members.bind(1, dictionary_id));
    VORLANE_TRY(members.run());
    VORLANE_ASSIGN_OR_RETURN(
        auto row, connection_.prepare_cached("DELETE FROM dictionaries WHERE dictionary_id=?1"));
    VORLANE_TRY(row.bind(1, dictionary_id));
    VORLANE_TRY(row.run());
    // Must directly follow the delete from dictionaries, because the count is that of the latest
    // statement. The revision stays put when there was no such dictionary.
    if (connection_.changes() > 0) return bump_revision();
    return {};
  });
}

// Pages by key rather than by offset: pass the last dictionary_id of one page as `after` to get
// the next. An empty `after` binds NULL, which makes the condition true for each row and starts
// from the beginning. Rows added or removed between calls therefore do not shift the pages.
// Unavailable dictionaries are included, with their status.
Result<std::vector<CatalogDictionary>> Catalog::dictionaries_page(
    const std::optional<std::string>& after, std::uint32_t limit) {
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(auto query, connection_.prepare_cached(
                                           "SELECT dictionary_id, active_version, title, status "
                                           "FROM dictionaries WHERE ?1 IS NULL OR dictionary_id>?1 "
                                           "ORDER BY dictionary_id LIMIT ?2"));
  VORLANE_TRY(query.bind_all(after, clamp_page_limit(limit)));
  std::vector<CatalogDictionary> page;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
    if (!row) break;
    page.push_back({query.string(0), query.string(1), query.string(2), query.string(3)});
  }
  return page;
}

// The answer is step's own: true when a row was found, false when the query ended without one. The
// status plays no part.
Result<bool> Catalog::dictionary_exists(std::string_view dictionary_id) {
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(
      auto query, connection_.prepare_cached("SELECT 1 FROM dictionaries WHERE dictionary_id=?1"));
  VORLANE_TRY(query.bind(1, dictionary_id));
  return query.step();
}

// Looks in dictionary_versions, so it is also true for a version that is neither active nor
// previous but has not been forgotten yet.
Result<bool> Catalog::version_registered(std::string_view dictionary_id, std::string_view version) {
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(
      auto query,
      connection_.prepare_cached("SELECT 1 FROM dictionary_versions WHERE dictionary_id=?1 "
                                 "AND dictionary_version=?2"));
  VORLANE_TRY(query.bind_all(dictionary_id, version));
  return query.step();
}

// Gives an empty optional for an unknown version, for metadata without a manifest and for a
// manifest stored as JSON null. Stored text that does not parse is an error instead.
Result<std::optional<Value>> Catalog::verified_manifest(std::string_view dictionary_id,
                                                        std::string_view version) {
  std::lock_guard lock(mutex_);
  // "->" gives the member's JSON text whatever its type (SQL NULL when it is
  // missing), so a string member cannot be mistaken for JSON text.
  VORLANE_ASSIGN_OR_RETURN(
      auto query, connection_.prepare_cached("SELECT metadata -> '$.verified_manifest' "
                                             "FROM dictionary_versions WHERE "
                                             "dictionary_id=?1 AND dictionary_version=?2"));
  VORLANE_TRY(query.bind_all(dictionary_id, version));
  VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
  if (!row || query.is_null(0)) return std::optional<Value>();
  VORLANE_ASSIGN_OR_RETURN(Value manifest, vorlane_model::json::parse_value(query.text(0)));
  if (manifest.is_null()) return std::optional<Value>();
  return std::optional<Value>(std::move(manifest));
}

// Fills in a manifest that is still absent and never replaces one already stored. An unknown
// version, or one that has its manifest, matches no row and still counts as success. The revision
// does not move, because snapshots do not carry the manifest.
Result<void> Catalog::remember_verified_manifest(
    const vorlane_model::package::PackageManifest& manifest) {
  std::string manifest_json = vorlane_model::json::to_compact(manifest);
  std::lock_guard lock(mutex_);
  // json_type gives SQL NULL for a missing member and the text 'null' for a JSON null; COALESCE
  // folds both into 'null', so either one lets the update through.
  VORLANE_ASSIGN_OR_RETURN(
      auto update, connection_.prepare_cached(
                       "UPDATE dictionary_versions SET "
                       "metadata=json_set(metadata,'$.verified_manifest',json(?3)) "
                       "WHERE dictionary_id=?1 AND dictionary_version=?2 "
                       "AND COALESCE(json_type(metadata,'$.verified_manifest'),'null')='null'"));
  VORLANE_TRY(update.bind_all(manifest.package.dictionary_id, manifest.package.dictionary_version,
                              manifest_json));
  return update.run();
}

// Lists versions whose dictionary is gone, or that are neither its active nor its previous
// version. With versions 1, 2 and 3 stored, active 3 and previous 2, the result is 1. The separate
// IS NULL test matters: comparing with a NULL previous_version gives NULL, which would hide the
// old versions of a dictionary that has no previous one.
Result<std::vector<VersionKey>> Catalog::obsolete_versions() {
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(
      auto query,
      connection_.prepare_cached(
          "SELECT v.dictionary_id, v.dictionary_version FROM dictionary_versions v "
          "LEFT JOIN dictionaries d ON d.dictionary_id=v.dictionary_id "
          "WHERE d.dictionary_id IS NULL OR (v.dictionary_version<>d.active_version "
          "AND (d.previous_version IS NULL OR v.dictionary_version<>d.previous_version)) "
          "ORDER BY v.dictionary_id, v.dictionary_version"));
  std::vector<VersionKey> versions;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
    if (!row) break;
    versions.push_back({query.string(0), query.string(1)});
  }
  return versions;
}

// The lock is released between obsolete_versions and this call, so the version may have become
// active or previous again. The DELETE therefore repeats the check itself; if the version is in
// use, nothing is removed and the call still succeeds.
Result<void> Catalog::forget_obsolete_version(std::string_view dictionary_id,
                                              std::string_view version) {
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(
      auto remove, connection_.prepare_cached(
                       "DELETE FROM dictionary_versions WHERE dictionary_id=?1 AND "
                       "dictionary_version=?2 AND NOT EXISTS(SELECT 1 FROM dictionaries d WHERE "
                       "d.dictionary_id=?1 AND (d.active_version=?2 OR d.previous_version=?2))"));
  VORLANE_TRY(remove.bind_all(dictionary_id, version));
  return remove.run();
}

// Replaces the group's title and its whole member list; an empty list leaves a group without
// members. If one member fails, the transaction brings back the old title and members too.
Result<void> Catalog::save_group(std::string_view group_id, std::string_view title,
                                 const std::vector<std::string>& dictionary_ids) {
  VORLANE_TRY(validate_identifier(group_id));
  std::lock_guard lock(mutex_);
  return in_transaction(connection_, [&]() -> Result<void> {
    VORLANE_ASSIGN_OR_RETURN(
        auto group,
        connection_.prepare_cached("INSERT INTO dictionary_groups VALUES(?1,?2) "
                                   "ON CONFLICT(group_id) DO UPDATE SET title=excluded.title"));
    VORLANE_TRY(group.bind_all(group_id, title));
    VORLANE_TRY(group.run());
    // The old members must be cleared before the inserts, or dictionaries left out of the new list
    // would remain in the group.
    VORLANE_ASSIGN_OR_RETURN(
        auto clear, connection_.prepare_cached("DELETE FROM group_members WHERE group_id=?1"));
    VORLANE_TRY(clear.bind(1, group_id));
    VORLANE_TRY(clear.run());
    // OR IGNORE collapses repeated members; it does not cover the foreign
    // key, so an unknown dictionary still fails the whole save.
    VORLANE_ASSIGN_OR_RETURN(auto member, connection_.prepare_cached(
                                              "INSERT OR IGNORE INTO group_members VALUES(?1,?2)"));
    for (const auto& dictionary_id : dictionary_ids) {
      member.reset();
      VORLANE_TRY(member.bind_all(group_id, dictionary_id));
      VORLANE_TRY(member.run());
    }
    return bump_revision();
  });
}

// Removing an unknown group succeeds and leaves the revision alone, as with remove_dictionary.
Result<void> Catalog::remove_group(std::string_view group_id) {
  VORLANE_TRY(validate_identifier(group_id));
  std::lock_guard lock(mutex_);
  return in_transaction(connection_, [&]() -> Result<void> {
    VORLANE_ASSIGN_OR_RETURN(
        auto remove, connection_.prepare_cached("DELETE FROM dictionary_groups WHERE group_id=?1"));
    VORLANE_TRY(remove.bind(1, group_id));
    VORLANE_TRY(remove.run());
    if (connection_.changes() > 0) return bump_revision();
    return {};
  });
}

}  // namespace vorlane_storage::catalog

namespace vorlane_model::json {

// The names here must match those in read below, or written groups could not be read back.
void Codec<vorlane_storage::catalog::CatalogGroup>::write(
    JsonWriter& out, const vorlane_storage::catalog::CatalogGroup& group) {
  ObjectWriter(out)
      .field("group_id", group.group_id)
      .field("title", group.title)
      .field("dictionary_ids", group.dictionary_ids);
}

// The three fields are required, so a group without members still needs its empty array. A new
// field has to be added to kFields, to the reads below and to write.
JsonResult<vorlane_storage::catalog::CatalogGroup>
Codec<vorlane_storage::catalog::CatalogGroup>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"group_id", "title", "dictionary_ids"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "CatalogGroup", kFields));
  vorlane_storage::catalog::CatalogGroup group;
  VORLANE_TRY(fields.required("group_id", group.group_id));
  VORLANE_TRY(fields.required("title", group.title));
  VORLANE_TRY(fields.required("dictionary_ids", group.dictionary_ids));
  return group;
}

}  // namespace vorlane_model::json
