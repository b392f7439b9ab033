/*
 * Names the full-text column for each zone kind and maps the small parts of a dictionary entry to
 * and from JSON. Each part has one field table that serves both its reader and its writer, so a
 * key is spelled once and the two directions stay in step. Renaming a key therefore changes what
 * is written and also what can be read back.
 */
#include "vorlane_model/entry/entry_link.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/entry/entry_zone.hpp"
#include "vorlane_model/entry/headword.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model {

// Comments share the "other" column, so a match there cannot tell the two kinds apart. The return
// after the switch also covers a value outside the enumerators. The names are literals, so the
// returned view stays valid for the whole run.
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

namespace {

using entry::EntryLink;
using entry::EntryRef;
using entry::EntryZone;
using entry::Headword;

constexpr auto kHeadword =
    record_fields("Headword", field("text", &Headword::text),
                  field("search_form", &Headword::search_form), field("kind", &Headword::kind));

// A zone may come without a source tag; kind and text carry no such mark.
constexpr auto kEntryZone =
    record_fields("EntryZone", field("kind", &EntryZone::kind), field("text", &EntryZone::text),
                  field("source_tag", &EntryZone::source_tag).optional());

constexpr auto kEntryRef =
    record_fields("EntryRef", field("dictionary_id", &EntryRef::dictionary_id),
                  field("dictionary_version", &EntryRef::dictionary_version),
                  field("entry_id", &EntryRef::entry_id));

// Only "dictionary" may be absent, so a link can give a target without naming a dictionary.
constexpr auto kEntryLink = record_fields(
    "EntryLink", field("link_id", &EntryLink::link_id), field("kind", &EntryLink::kind),
    field("target", &EntryLink::target), field("dictionary", &EntryLink::dictionary).optional(),
    field("label", &EntryLink::label));

}  // namespace

void Codec<Headword>::write(JsonWriter& out, const Headword& value) {
  kHeadword.write(out, value);
}
JsonResult<Headword> Codec<Headword>::read(const Node& node) {
  return kHeadword.read(node);
}

void Codec<EntryZone>::write(JsonWriter& out, const EntryZone& value) {
  kEntryZone.write(out, value);
}
JsonResult<EntryZone> Codec<EntryZone>::read(const Node& node) {
  return kEntryZone.read(node);
}

void Codec<EntryRef>::write(JsonWriter& out, const EntryRef& value) {
  kEntryRef.write(out, value);
}
JsonResult<EntryRef> Codec<EntryRef>::read(const Node& node) {
  return kEntryRef.read(node);
}

void Codec<EntryLink>::write(JsonWriter& out, const EntryLink& value) {
  kEntryLink.write(out, value);
}
JsonResult<EntryLink> Codec<EntryLink>::read(const Node& node) {
  return kEntryLink.read(node);
}

}  // namespace json
}  // namespace vorlane_model
