/*
 * Reads and writes an imported entry through one field table, and adds a stricter way in for
 * entries stored as record bodies. That path checks the shape of the body first and then hands
 * over to the same codec, so both accept the same keys.
 */
#include "vorlane_model/entry/imported_entry.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model {

json::JsonResult<entry::ImportedEntry> entry::read_entry_from_record_body(const json::Node& body) {
  // Checked here so that a body of another shape is reported as not being "a record body map",
  // before the codec looks at any field.
  if (!body.value().is_object()) {
    return std::unexpected(json::invalid_type(body.value(), "a record body map"));
  }
  return json::Codec<ImportedEntry>::read(body.as_buffered());
}

namespace json {

namespace {

using entry::ImportedEntry;

// Only "parent_source_id" is marked optional: an entry without a parent is valid.
constexpr auto kImportedEntry = record_fields(
    "ImportedEntry", field("source_id", &ImportedEntry::source_id),
    field("parent_source_id", &ImportedEntry::parent_source_id).optional(),
    field("source_name", &ImportedEntry::source_name),
    field("source_line", &ImportedEntry::source_line),
    field("raw_headwords", &ImportedEntry::raw_headwords),
    field("headwords", &ImportedEntry::headwords),
    field("display_headword", &ImportedEntry::display_headword),
    field("html", &ImportedEntry::html), field("zones", &ImportedEntry::zones),
    field("links", &ImportedEntry::links), field("resource_keys", &ImportedEntry::resource_keys),
    field("source_fingerprint", &ImportedEntry::source_fingerprint));

}  // namespace

void Codec<ImportedEntry>::write(JsonWriter& out, const ImportedEntry& value) {
  kImportedEntry.write(out, value);
}
JsonResult<ImportedEntry> Codec<ImportedEntry>::read(const Node& node) {
  return kImportedEntry.read(node);
}

}  // namespace json
}  // namespace vorlane_model
