/*
 * Ties catalog entries and the snapshot that lists them to JSON through two compile-time field
 * tables, which pair each key with its member. The codec functions only forward to their table, so
 * a key added or renamed there changes every direction that table serves. Entries are both written
 * and read here, a snapshot is only read.
 */
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;

// Both judge every present value before a missing key is named.
constexpr auto kCatalogEntry =
    record_fields("CatalogEntry", field("module_ref", &CatalogEntry::module_ref),
                  field("manifest", &CatalogEntry::manifest),
                  field("archive_bytes", &CatalogEntry::archive_bytes),
                  field("url", &CatalogEntry::url))
        .values_before_missing();

// A snapshot with a malformed `revision` and no `entries` is refused for its `revision`.
constexpr auto kModuleCatalogSnapshot =
    record_fields("ModuleCatalogSnapshot", field("revision", &ModuleCatalogSnapshot::revision),
                  field("entries", &ModuleCatalogSnapshot::entries))
        .values_before_missing();

}  // namespace

void Codec<CatalogEntry>::write(JsonWriter& out, const CatalogEntry& entry) {
  kCatalogEntry.write(out, entry);
}
JsonResult<CatalogEntry> Codec<CatalogEntry>::read(const Node& node) {
  return kCatalogEntry.read(node);
}

JsonResult<ModuleCatalogSnapshot> Codec<ModuleCatalogSnapshot>::read(const Node& node) {
  return kModuleCatalogSnapshot.read(node);
}

}  // namespace vorlane_model::json
