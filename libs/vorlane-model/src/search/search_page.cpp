#include "vorlane_model/search/search_page.hpp"

namespace vorlane_model::json {

void Codec<search::SearchHit>::write(JsonWriter& out, const search::SearchHit& value) {
  ObjectWriter(out)
      .field("entry", value.entry)
      .field("headword", value.headword)
      .field("dictionary_title", value.dictionary_title)
      .field("match_kind", value.match_kind)
      .field("snippet", value.snippet)
      .field_if("group_size", value.group_size);
}

void Codec<search::SearchReadiness>::write(JsonWriter& out, const search::SearchReadiness& value) {
  ObjectWriter(out)
      .field("selected", value.selected)
      .field("headwords_ready", value.headwords_ready)
      .field("fulltext_ready", value.fulltext_ready);
}

void Codec<search::TypoSuggestion>::write(JsonWriter& out, const search::TypoSuggestion& value) {
  ObjectWriter(out).field("query", value.query).field("distance", value.distance);
}

void Codec<search::SearchAssistance>::write(JsonWriter& out,
                                            const search::SearchAssistance& value) {
  ObjectWriter(out)
      .field("suggestions", value.suggestions)
      .field("typo_status", value.typo_status)
      .field("limited", value.limited);
}

void Codec<search::SearchPage>::write(JsonWriter& out, const search::SearchPage& value) {
  ObjectWriter object(out);
  object.field("api_version", value.api_version)
      .field("request_id", value.request_id)
      .field("hits", value.hits)
      .field("next_cursor", value.next_cursor)
      .field("catalog_revision", value.catalog_revision)
      .field("index_generation", value.index_generation)
      .field("index_revision", value.index_revision)
      .field("readiness", value.readiness);
  if (value.morphology_pending) object.field("morphology_pending", true);
  object.field_if("search_assist", value.search_assist);
}

}  // namespace vorlane_model::json
