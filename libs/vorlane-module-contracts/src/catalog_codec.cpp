#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"

namespace vorlane_model::json {

using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::manifest::ModuleRef;

void Codec<CatalogEntry>::write(JsonWriter& out, const CatalogEntry& entry) {
  ObjectWriter(out)
      .field("module_ref", entry.module_ref)
      .field("manifest", entry.manifest)
      .field("archive_bytes", entry.archive_bytes)
      .field("url", entry.url);
}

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
  static constexpr std::string_view kFields[] = {"revision", "entries"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ModuleCatalogSnapshot", kFields));
  std::optional<std::uint64_t> revision;
  std::optional<std::vector<CatalogEntry>> entries;
  VORLANE_TRY(fields.present("revision", revision));
  VORLANE_TRY(fields.present("entries", entries));
  if (!revision) return std::unexpected(missing_field("revision"));
  if (!entries) return std::unexpected(missing_field("entries"));
  return ModuleCatalogSnapshot{*revision, std::move(*entries)};
}

}  // namespace vorlane_model::json
