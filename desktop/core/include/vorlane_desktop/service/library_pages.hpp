#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/jobs/job_snapshot.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_storage/catalog/catalog_records.hpp"

namespace vorlane_desktop::service {

// One dictionary as the library list shows it.
struct DictionaryItem {
  std::string dictionary_id;
  std::string dictionary_version;
  std::string title;  // the user's own name when one is stored
  std::string status;
  bool headwords_ready = false;
  bool fulltext_ready = false;
  bool favorite = false;

  friend bool operator==(const DictionaryItem&, const DictionaryItem&) = default;
};

// A page of dictionaries with the first groups of the catalog, so the list
// can show its group filter without a second call.
struct DictionaryPage {
  std::vector<DictionaryItem> items;
  std::optional<std::string> next_cursor;
  std::vector<vorlane_storage::catalog::CatalogGroup> groups;
  std::uint64_t catalog_revision = 0;
};

struct GroupPage {
  std::vector<vorlane_storage::catalog::CatalogGroup> items;
  std::optional<std::string> next_cursor;
};

struct JobPage {
  std::vector<vorlane_model::jobs::JobSnapshot> items;
  std::optional<std::string> next_cursor;
};

}  // namespace vorlane_desktop::service

namespace vorlane_model::json {

// Written only, every member always (an absent cursor as null).
template <>
struct Codec<vorlane_desktop::service::DictionaryItem> {
  static void write(JsonWriter& out, const vorlane_desktop::service::DictionaryItem& value);
};
template <>
struct Codec<vorlane_desktop::service::DictionaryPage> {
  static void write(JsonWriter& out, const vorlane_desktop::service::DictionaryPage& value);
};
template <>
struct Codec<vorlane_desktop::service::GroupPage> {
  static void write(JsonWriter& out, const vorlane_desktop::service::GroupPage& value);
};
template <>
struct Codec<vorlane_desktop::service::JobPage> {
  static void write(JsonWriter& out, const vorlane_desktop::service::JobPage& value);
};

}  // namespace vorlane_model::json
