#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/entry/entry_link.hpp"
#include "vorlane_model/entry/entry_zone.hpp"
#include "vorlane_model/entry/headword.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::entry {

// One article as an importer delivers it. The package builder stores its
// compact text as the entry's data, so the key order of that text is a stored
// format.
struct ImportedEntry {
  // Unique within one import; a child names its parent by it.
  std::string source_id;
  // The parent's source id; the parent was pushed earlier in the same import.
  std::optional<std::string> parent_source_id;
  std::string source_name;
  std::uint64_t source_line = 0;
  // As written in the source; with the parent they form the identity key by
  // which a later import recognises the entry.
  std::vector<std::string> raw_headwords;
  std::vector<Headword> headwords;
  std::string display_headword;
  std::string html;
  std::vector<EntryZone> zones;
  std::vector<EntryLink> links;
  std::vector<std::string> resource_keys;
  // The importer's own text (not a SourceFingerprint); tells apart entries
  // that share one identity key.
  std::string source_fingerprint;

  friend bool operator==(const ImportedEntry&, const ImportedEntry&) = default;
};

// Reads the entry from the body of a worker's "entry" record, whose entry
// keys stand flattened beside keys of the record's own ("package_progress"):
// only the twelve entry keys are taken, the others are left to the caller.
// The body is buffered content: a repeated entry key is refused.
[[nodiscard]] json::JsonResult<ImportedEntry> read_entry_from_record_body(const json::Node& body);

}  // namespace vorlane_model::entry

namespace vorlane_model::json {

// Compact text with the twelve keys in declaration order, "parent_source_id"
// null when absent; read from an object or an array of exactly twelve.
template <>
struct Codec<entry::ImportedEntry> {
  static void write(JsonWriter& out, const entry::ImportedEntry& value);
  static JsonResult<entry::ImportedEntry> read(const Node& node);
};

}  // namespace vorlane_model::json
