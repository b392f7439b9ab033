#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"

namespace vorlane_model::json {

using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::manifest::ModuleRef;

namespace {

// Every present value is judged before a missing key is named.
constexpr auto kModuleCatalogSnapshot =
    record_fields("ModuleCatalogSnapshot", field("revision", &ModuleCatalogSnapshot::revision),
                  field("entries", &ModuleCatalogSnapshot::entries))
        .values_before_missing();

}  // namespace

void Codec<CatalogEntry>::write(JsonWriter& out, const CatalogEntry& entry) {
  ObjectWriter(out)
      .field("module_ref", entry.module_ref)
      .field("manifest", entry.manifest)
      .field("archive_bytes", entry.archive_bytes)
      .field("url", entry.url);
}

// By hand: the entry's module reference has no default value.
JsonResult<CatalogEntry> Codec<CatalogEntry>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"module_ref", "manifest", "archive_bytes", "url"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "CatalogEntry", kFields));
  std::optional<ModuleRef> module_ref;
  std::optional<ModuleManifestV1> manifest;
  std::optional<std::uint64_t> archive_bytes;
  std::optional<std::string> url;
  VORLANE_TRY(fields.present("module_ref", module_ref));
  VORLANE_TRY(fields.present("manifest", manifest));
  VORLANE_TRY(fields.present("archive_bytes", archive_bytes));
  VORLANE_TRY(fields.present("url", url));
  if (!module_ref) return std::unexpected(missing_field("module_ref"));
  if (!manifest) return std::unexpected(missing_field("manifest"));
  if (!archive_bytes) return std::unexpected(missing_field("archive_bytes"));
  if (!url) return std::unexpected(missing_field("url"));
  return CatalogEntry{std::move(*module_ref), std::move(*manifest), *archive_bytes,
                      std::move(*url)};
}

JsonResult<ModuleCatalogSnapshot> Codec<ModuleCatalogSnapshot>::read(const Node& node) {
  return kModuleCatalogSnapshot.read(node);
}

}  // namespace vorlane_model::json
