#include "vorlane_model/entry/dictionary_metadata.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/package/package_manifest.hpp"
#include "vorlane_model/package/package_metadata.hpp"

namespace vorlane_model {

package::PackageMetadata package::PackageMetadata::make(std::string dictionary_id,
                                                        std::string dictionary_version) {
  PackageMetadata value;
  value.dictionary_id = std::move(dictionary_id);
  value.dictionary_version = std::move(dictionary_version);
  value.importer_id = kBuiltinDslImporterId;
  value.importer_version = kBuiltinDslImporterVersion;
  return value;
}

namespace json {

void Codec<entry::DictionaryMetadata>::write(JsonWriter& out,
                                             const entry::DictionaryMetadata& value) {
  ObjectWriter(out)
      .field("title", value.title)
      .field("description", value.description)
      .field("index_language", value.index_language)
      .field("contents_language", value.contents_language)
      .field("source_encoding", value.source_encoding);
}

JsonResult<entry::DictionaryMetadata> Codec<entry::DictionaryMetadata>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"title", "description", "index_language",
                                                 "contents_language", "source_encoding"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "DictionaryMetadata", kFields));
  entry::DictionaryMetadata value;
  VORLANE_TRY(fields.required("title", value.title));
  VORLANE_TRY(fields.required("description", value.description));
  VORLANE_TRY(fields.required("index_language", value.index_language));
  VORLANE_TRY(fields.required("contents_language", value.contents_language));
  VORLANE_TRY(fields.required("source_encoding", value.source_encoding));
  return value;
}

void Codec<package::PackageMetadata>::write(JsonWriter& out,
                                            const package::PackageMetadata& value) {
  ObjectWriter(out)
      .field("dictionary_id", value.dictionary_id)
      .field("dictionary_version", value.dictionary_version)
      .field("importer_id", value.importer_id)
      .field("importer_version", value.importer_version)
      .field("metadata", value.metadata);
}

JsonResult<package::PackageMetadata> Codec<package::PackageMetadata>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"dictionary_id", "dictionary_version",
                                                 "importer_id", "importer_version", "metadata"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "PackageMetadata", kFields));
  package::PackageMetadata value;
  VORLANE_TRY(fields.required("dictionary_id", value.dictionary_id));
  VORLANE_TRY(fields.required("dictionary_version", value.dictionary_version));
  VORLANE_TRY(fields.required("importer_id", value.importer_id));
  VORLANE_TRY(fields.required("importer_version", value.importer_version));
  VORLANE_TRY(fields.required("metadata", value.metadata));
  return value;
}

void Codec<package::PackageManifest>::write(JsonWriter& out,
                                            const package::PackageManifest& value) {
  ObjectWriter(out)
      .field("schema_version", value.schema_version)
      .field("normalization_version", value.normalization_version)
      .field("package", value.package)
      .field("content_sha256", value.content_sha256)
      .field("content_bytes", value.content_bytes)
      .field("entries", value.entries)
      .field("resources", value.resources);
}

JsonResult<package::PackageManifest> Codec<package::PackageManifest>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"schema_version", "normalization_version",
                                                 "package",        "content_sha256",
                                                 "content_bytes",  "entries",
                                                 "resources"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "PackageManifest", kFields));
  package::PackageManifest value;
  VORLANE_TRY(fields.required("schema_version", value.schema_version));
  VORLANE_TRY(fields.required("normalization_version", value.normalization_version));
  VORLANE_TRY(fields.required("package", value.package));
  VORLANE_TRY(fields.required("content_sha256", value.content_sha256));
  VORLANE_TRY(fields.required("content_bytes", value.content_bytes));
  VORLANE_TRY(fields.required("entries", value.entries));
  VORLANE_TRY(fields.required("resources", value.resources));
  return value;
}

}  // namespace json
}  // namespace vorlane_model
