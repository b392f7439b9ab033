#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_storage::catalog {

// One ready dictionary as a snapshot sees it.
struct CatalogVersion {
  std::string dictionary_id;
  std::string dictionary_version;
  std::string title;
  // `metadata.index_language` of the active version; empty when unknown.
  std::string index_language;

  friend bool operator==(const CatalogVersion&, const CatalogVersion&) = default;
};

struct CatalogGroup {
  std::string group_id;
  std::string title;
  std::vector<std::string> dictionary_ids;  // ascending

  friend bool operator==(const CatalogGroup&, const CatalogGroup&) = default;
};

// The catalog as read in one read transaction.
struct CatalogSnapshot {
  std::uint64_t revision = 0;
  std::vector<CatalogVersion> dictionaries;  // status "ready", ascending by id
  std::vector<CatalogGroup> groups;          // ascending by id

  friend bool operator==(const CatalogSnapshot&, const CatalogSnapshot&) = default;
};

// One row of a dictionary page, every status.
struct CatalogDictionary {
  std::string dictionary_id;
  std::string active_version;
  std::string title;
  std::string status;  // "ready" or "unavailable"

  friend bool operator==(const CatalogDictionary&, const CatalogDictionary&) = default;
};

struct VersionKey {
  std::string dictionary_id;
  std::string dictionary_version;

  friend bool operator==(const VersionKey&, const VersionKey&) = default;
};

}  // namespace vorlane_storage::catalog

namespace vorlane_model::json {

// {"group_id","title","dictionary_ids"}.
template <>
struct Codec<vorlane_storage::catalog::CatalogGroup> {
  static void write(JsonWriter& out, const vorlane_storage::catalog::CatalogGroup& group);
  static JsonResult<vorlane_storage::catalog::CatalogGroup> read(const Node& node);
};

}  // namespace vorlane_model::json
