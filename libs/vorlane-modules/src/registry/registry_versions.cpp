/*
 * Module versions are stored one row per reference key, each with its entry as JSON, a status and
 * a signer. Reads look up one key or list the whole table in key order, and parse the JSON again
 * on each call. The writes shown here change the table and raise the inventory revision in the
 * same transaction, so a reader that sees an unchanged revision can rely on an unchanged table as
 * far as these writes go.
 */
#include "statements.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/registry/ref_key.hpp"
#include "vorlane_modules/registry/registry.hpp"

namespace vorlane_modules::registry {

using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::CatalogEntry;

namespace {

// No WHERE is needed because the table holds a single row. Run it in the same transaction as the
// change it announces; otherwise a failure between the two would leave the counter out of step
// with the versions.
inline constexpr const char* kRaiseInventory =
    "UPDATE module_state SET inventory_revision=inventory_revision+1";

}  // namespace

Result<std::vector<CatalogEntry>> detail::read_entries(
    vorlane_storage::sqlite::Connection& connection, std::string_view sql) {
  VORLANE_ASSIGN_OR_RETURN(auto query, detail::bound(connection, sql));
  std::vector<CatalogEntry> entries;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, detail::step(query));
    if (!row) return entries;
    // One entry that does not parse fails the whole read; no partial list is returned.
    VORLANE_ASSIGN_OR_RETURN(auto parsed, detail::parse_stored<CatalogEntry>(query.text(0)));
    entries.push_back(std::move(parsed));
  }
}

Result<std::uint64_t> Registry::inventory_revision() {
  VORLANE_ASSIGN_OR_RETURN(
      auto query, detail::bound(connection_, "SELECT inventory_revision FROM module_state"));
  VORLANE_ASSIGN_OR_RETURN(bool row, detail::step(query));
  if (!row) return detail::missing_state_row();
  return read_u64(query, 0);
}

Result<std::optional<VersionInfo>> Registry::version_info(const ModuleRef& ref) {
  VORLANE_ASSIGN_OR_RETURN(
      auto query,
      detail::bound(connection_, "SELECT status,signer FROM module_versions WHERE ref_key=?1",
                    ref_key(ref)));
  VORLANE_ASSIGN_OR_RETURN(bool row, detail::step(query));
  // An unknown reference is an empty optional, not an error; errors are left for failed queries.
  if (!row) return std::optional<VersionInfo>();
  return std::optional<VersionInfo>(VersionInfo{query.string(0), query.string(1)});
}

Result<std::optional<std::string>> Registry::status(const ModuleRef& ref) {
  VORLANE_ASSIGN_OR_RETURN(auto info, version_info(ref));
  if (!info) return std::optional<std::string>();
  return std::optional<std::string>(std::move(info->status));
}

Result<std::optional<CatalogEntry>> Registry::entry(const ModuleRef& ref) {
  VORLANE_ASSIGN_OR_RETURN(
      auto query,
      detail::bound(connection_, "SELECT entry_json FROM module_versions WHERE ref_key=?1",
                    ref_key(ref)));
  VORLANE_ASSIGN_OR_RETURN(bool row, detail::step(query));
  if (!row) return std::optional<CatalogEntry>();
  VORLANE_ASSIGN_OR_RETURN(auto parsed, detail::parse_stored<CatalogEntry>(query.text(0)));
  return std::optional<CatalogEntry>(std::move(parsed));
}

Result<std::vector<CatalogEntry>> Registry::all_entries() {
  return detail::read_entries(connection_,
                              "SELECT entry_json FROM module_versions ORDER BY ref_key");
}

// Compares against each stored entry because the lookup ignores the hash: with 1.0.0 stored under
// hash aa, the same id, version and target under hash bb is refused, while the identical reference
// passes and can be cached again.
Result<void> Registry::check_no_conflict(const ModuleRef& ref) {
  VORLANE_ASSIGN_OR_RETURN(auto stored, all_entries());
  for (const auto& other : stored) {
    const auto& known = other.module_ref;
    if (known.id == ref.id && known.version == ref.version && known.target == ref.target &&
        known.archive_sha256 != ref.archive_sha256)
      return vorlane_model::error::fail("module_version_conflict",
                                        "Одна версия модуля имеет разные хеши");
  }
  return {};
}

Result<void> Registry::store_cached(const CatalogEntry& entry, std::string_view signer) {
  // A stored row keeps its first entry and signer; only a quarantined
  // version comes back as cached, an installed one stays installed.
  VORLANE_TRY(detail::run(connection_,
                          "INSERT INTO module_versions VALUES(?1,?2,'cached',?3) "
                          "ON CONFLICT(ref_key) DO UPDATE SET status=CASE WHEN "
                          "status='installed' THEN 'installed' ELSE 'cached' END",
                          ref_key(entry.module_ref), vorlane_model::json::to_compact(entry),
                          signer));
  // The counter rises even when the row was already there and its status did not change, so a
  // raised revision means a write happened, not that the content differs.
  return detail::run(connection_, kRaiseInventory);
}

Result<void> Registry::save_cached(const CatalogEntry& entry, std::string_view signer) {
  VORLANE_TRY(check_no_conflict(entry.module_ref));
  return detail::in_transaction(connection_, [&] { return store_cached(entry, signer); });
}

// An unknown reference updates no row, yet the call succeeds and the inventory revision still
// rises. A status outside the three names in the table's CHECK fails the update and rolls back.
Result<void> Registry::set_status(const ModuleRef& ref, std::string_view status) {
  return detail::in_transaction(connection_, [&]() -> Result<void> {
    VORLANE_TRY(detail::run(connection_, "UPDATE module_versions SET status=?2 WHERE ref_key=?1",
                            ref_key(ref), status));
    return detail::run(connection_, kRaiseInventory);
  });
}

// Deleting an absent version succeeds too and also raises the inventory revision.
Result<void> Registry::delete_version(const ModuleRef& ref) {
  return detail::in_transaction(connection_, [&]() -> Result<void> {
    VORLANE_TRY(
        detail::run(connection_, "DELETE FROM module_versions WHERE ref_key=?1", ref_key(ref)));
    return detail::run(connection_, kRaiseInventory);
  });
}

}  // namespace vorlane_modules::registry
