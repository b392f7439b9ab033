#include "vorlane_model/entry/imported_entry.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_model {

json::JsonResult<entry::ImportedEntry> entry::read_entry_from_record_body(const json::Node& body) {
  if (!body.value().is_object()) {
    return std::unexpected(json::invalid_type(body.value(), "a record body map"));
  }
  return json::Codec<ImportedEntry>::read(body.as_buffered());
}

namespace json {

void Codec<entry::ImportedEntry>::write(JsonWriter& out, const entry::ImportedEntry& value) {
  ObjectWriter(out)
      .field("source_id", value.source_id)
      .field("parent_source_id", value.parent_source_id)
      .field("source_name", value.source_name)
      .field("source_line", value.source_line)
      .field("raw_headwords", value.raw_headwords)
      .field("headwords", value.headwords)
      .field("display_headword", value.display_headword)
      .field("html", value.html)
      .field("zones", value.zones)
      .field("links", value.links)
      .field("resource_keys", value.resource_keys)
      .field("source_fingerprint", value.source_fingerprint);
}

JsonResult<entry::ImportedEntry> Codec<entry::ImportedEntry>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {
      "source_id",     "parent_source_id",  "source_name", "source_line", "raw_headwords",
      "headwords",     "display_headword",  "html",        "zones",       "links",
      "resource_keys", "source_fingerprint"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ImportedEntry", kFields));
  entry::ImportedEntry value;
  VORLANE_TRY(fields.required("source_id", value.source_id));
  VORLANE_TRY(fields.optional("parent_source_id", value.parent_source_id));
  VORLANE_TRY(fields.required("source_name", value.source_name));
  VORLANE_TRY(fields.required("source_line", value.source_line));
  VORLANE_TRY(fields.required("raw_headwords", value.raw_headwords));
  VORLANE_TRY(fields.required("headwords", value.headwords));
  VORLANE_TRY(fields.required("display_headword", value.display_headword));
  VORLANE_TRY(fields.required("html", value.html));
  VORLANE_TRY(fields.required("zones", value.zones));
  VORLANE_TRY(fields.required("links", value.links));
  VORLANE_TRY(fields.required("resource_keys", value.resource_keys));
  VORLANE_TRY(fields.required("source_fingerprint", value.source_fingerprint));
  return value;
}

}  // namespace json
}  // namespace vorlane_model
