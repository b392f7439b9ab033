#pragma once

#include <string>

#include "vorlane_model/entry/dictionary_metadata.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::package {

inline constexpr std::string_view kBuiltinDslImporterId = "builtin.import.dsl";
inline constexpr std::string_view kBuiltinDslImporterVersion = "0.1.0";

// The identity of one dictionary version and the importer that built it.
struct PackageMetadata {
  std::string dictionary_id;
  std::string dictionary_version;
  // A module importer's id, or "builtin.import.dsl".
  std::string importer_id;
  // A module importer's semantic version, or "0.1.0" for the built-in one.
  std::string importer_version;
  entry::DictionaryMetadata metadata;

  // The built-in importer and five empty metadata texts; import jobs start
  // every new package from it and then set the importer.
  [[nodiscard]] static PackageMetadata make(std::string dictionary_id,
                                            std::string dictionary_version);

  friend bool operator==(const PackageMetadata&, const PackageMetadata&) = default;
};

}  // namespace vorlane_model::package

namespace vorlane_model::json {

// {"dictionary_id","dictionary_version","importer_id","importer_version",
// "metadata"}, all required.
template <>
struct Codec<package::PackageMetadata> {
  static void write(JsonWriter& out, const package::PackageMetadata& value);
  static JsonResult<package::PackageMetadata> read(const Node& node);
};

}  // namespace vorlane_model::json
