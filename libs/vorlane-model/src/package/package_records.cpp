/*
 * Ties three records to their JSON objects through constant field tables, and builds package
 * metadata that names the built-in DSL importer. Each codec hands both writing and reading to the
 * same table, so a key is spelled once and the two directions cannot drift apart. Read errors come
 * back in the result exactly as the table reports them.
 */
#include "vorlane_model/entry/dictionary_metadata.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/package/package_manifest.hpp"
#include "vorlane_model/package/package_metadata.hpp"

namespace vorlane_model {

package::PackageMetadata package::PackageMetadata::make(std::string dictionary_id,
                                                        std::string dictionary_version) {
  // The importer pair comes from constants, not from the caller. The metadata member is not set
  // here and keeps its initial value until the caller fills it.
  PackageMetadata value;
  value.dictionary_id = std::move(dictionary_id);
  value.dictionary_version = std::move(dictionary_version);
  value.importer_id = kBuiltinDslImporterId;
  value.importer_version = kBuiltinDslImporterVersion;
  return value;
}

namespace json {

namespace {

using entry::DictionaryMetadata;
using package::PackageManifest;
using package::PackageMetadata;

// The table is all the codec knows of the record: a member without an entry here is neither
// written nor read, so a new member needs its own entry.
constexpr auto kDictionaryMetadata =
    record_fields("DictionaryMetadata", field("title", &DictionaryMetadata::title),
                  field("description", &DictionaryMetadata::description),
                  field("index_language", &DictionaryMetadata::index_language),
                  field("contents_language", &DictionaryMetadata::contents_language),
                  field("source_encoding", &DictionaryMetadata::source_encoding));

constexpr auto kPackageMetadata =
    record_fields("PackageMetadata", field("dictionary_id", &PackageMetadata::dictionary_id),
                  field("dictionary_version", &PackageMetadata::dictionary_version),
                  field("importer_id", &PackageMetadata::importer_id),
                  field("importer_version", &PackageMetadata::importer_version),
                  field("metadata", &PackageMetadata::metadata));

// Renaming a key changes writing and reading together, so JSON written under the old key no longer
// supplies that member.
constexpr auto kPackageManifest = record_fields(
    "PackageManifest", field("schema_version", &PackageManifest::schema_version),
    field("normalization_version", &PackageManifest::normalization_version),
    field("package", &PackageManifest::package),
    field("content_sha256", &PackageManifest::content_sha256),
    field("content_bytes", &PackageManifest::content_bytes),
    field("entries", &PackageManifest::entries), field("resources", &PackageManifest::resources));

}  // namespace

void Codec<DictionaryMetadata>::write(JsonWriter& out, const DictionaryMetadata& value) {
  kDictionaryMetadata.write(out, value);
}
JsonResult<DictionaryMetadata> Codec<DictionaryMetadata>::read(const Node& node) {
  return kDictionaryMetadata.read(node);
}

void Codec<PackageMetadata>::write(JsonWriter& out, const PackageMetadata& value) {
  kPackageMetadata.write(out, value);
}
JsonResult<PackageMetadata> Codec<PackageMetadata>::read(const Node& node) {
  return kPackageMetadata.read(node);
}

void Codec<PackageManifest>::write(JsonWriter& out, const PackageManifest& value) {
  kPackageManifest.write(out, value);
}
JsonResult<PackageManifest> Codec<PackageManifest>::read(const Node& node) {
  return kPackageManifest.read(node);
}

}  // namespace json
}  // namespace vorlane_model
