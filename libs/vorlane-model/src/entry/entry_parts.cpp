#include "vorlane_model/entry/entry_link.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/entry/entry_zone.hpp"
#include "vorlane_model/entry/headword.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_model {

std::string_view entry::full_text_column(ZoneKind kind) {
  switch (kind) {
    case ZoneKind::definition:
      return "definition";
    case ZoneKind::translation:
      return "translation";
    case ZoneKind::example:
      return "example";
    case ZoneKind::comment:
    case ZoneKind::other:
      break;
  }
  return "other";
}

namespace json {

void Codec<entry::Headword>::write(JsonWriter& out, const entry::Headword& value) {
  ObjectWriter(out)
      .field("text", value.text)
      .field("search_form", value.search_form)
      .field("kind", value.kind);
}

JsonResult<entry::Headword> Codec<entry::Headword>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"text", "search_form", "kind"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "Headword", kFields));
  entry::Headword value;
  VORLANE_TRY(fields.required("text", value.text));
  VORLANE_TRY(fields.required("search_form", value.search_form));
  VORLANE_TRY(fields.required("kind", value.kind));
  return value;
}

void Codec<entry::EntryZone>::write(JsonWriter& out, const entry::EntryZone& value) {
  ObjectWriter(out)
      .field("kind", value.kind)
      .field("text", value.text)
      .field("source_tag", value.source_tag);
}

JsonResult<entry::EntryZone> Codec<entry::EntryZone>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"kind", "text", "source_tag"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "EntryZone", kFields));
  entry::EntryZone value;
  VORLANE_TRY(fields.required("kind", value.kind));
  VORLANE_TRY(fields.required("text", value.text));
  VORLANE_TRY(fields.optional("source_tag", value.source_tag));
  return value;
}

void Codec<entry::EntryRef>::write(JsonWriter& out, const entry::EntryRef& value) {
  ObjectWriter(out)
      .field("dictionary_id", value.dictionary_id)
      .field("dictionary_version", value.dictionary_version)
      .field("entry_id", value.entry_id);
}

JsonResult<entry::EntryRef> Codec<entry::EntryRef>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"dictionary_id", "dictionary_version", "entry_id"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "EntryRef", kFields));
  entry::EntryRef value;
  VORLANE_TRY(fields.required("dictionary_id", value.dictionary_id));
  VORLANE_TRY(fields.required("dictionary_version", value.dictionary_version));
  VORLANE_TRY(fields.required("entry_id", value.entry_id));
  return value;
}

void Codec<entry::EntryLink>::write(JsonWriter& out, const entry::EntryLink& value) {
  ObjectWriter(out)
      .field("link_id", value.link_id)
      .field("kind", value.kind)
      .field("target", value.target)
      .field("dictionary", value.dictionary)
      .field("label", value.label);
}

JsonResult<entry::EntryLink> Codec<entry::EntryLink>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"link_id", "kind", "target", "dictionary",
                                                 "label"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "EntryLink", kFields));
  entry::EntryLink value;
  VORLANE_TRY(fields.required("link_id", value.link_id));
  VORLANE_TRY(fields.required("kind", value.kind));
  VORLANE_TRY(fields.required("target", value.target));
  VORLANE_TRY(fields.optional("dictionary", value.dictionary));
  VORLANE_TRY(fields.required("label", value.label));
  return value;
}

}  // namespace json
}  // namespace vorlane_model
