/*
 * Writes search results as JSON; the codecs here define writing only. Hits, readiness, typo
 * suggestions and assistance each go through a constant field table, which pairs a key with a
 * member. The page itself is written call by call on an object writer, since whether one of its
 * keys appears depends on the value of a flag.
 */
#include "vorlane_model/search/search_page.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using search::SearchAssistance;
using search::SearchHit;
using search::SearchReadiness;
using search::TypoSuggestion;

// Only group_size may be left out, when it is absent; the other entries carry no such mark, so
// whoever consumes a hit must cope with that one key missing.
constexpr auto kSearchHit = record_fields(
    "SearchHit", field("entry", &SearchHit::entry), field("headword", &SearchHit::headword),
    field("dictionary_title", &SearchHit::dictionary_title),
    field("match_kind", &SearchHit::match_kind), field("snippet", &SearchHit::snippet),
    field("group_size", &SearchHit::group_size).omitted_when_absent());

constexpr auto kSearchReadiness =
    record_fields("SearchReadiness", field("selected", &SearchReadiness::selected),
                  field("headwords_ready", &SearchReadiness::headwords_ready),
                  field("fulltext_ready", &SearchReadiness::fulltext_ready));

constexpr auto kTypoSuggestion =
    record_fields("TypoSuggestion", field("query", &TypoSuggestion::query),
                  field("distance", &TypoSuggestion::distance));

constexpr auto kSearchAssistance =
    record_fields("SearchAssistance", field("suggestions", &SearchAssistance::suggestions),
                  field("typo_status", &SearchAssistance::typo_status),
                  field("limited", &SearchAssistance::limited));

}  // namespace

void Codec<SearchHit>::write(JsonWriter& out, const SearchHit& value) {
  kSearchHit.write(out, value);
}

void Codec<SearchReadiness>::write(JsonWriter& out, const SearchReadiness& value) {
  kSearchReadiness.write(out, value);
}

void Codec<TypoSuggestion>::write(JsonWriter& out, const TypoSuggestion& value) {
  kTypoSuggestion.write(out, value);
}

void Codec<SearchAssistance>::write(JsonWriter& out, const SearchAssistance& value) {
  kSearchAssistance.write(out, value);
}

// By hand: "morphology_pending" is written only when true.
void Codec<search::SearchPage>::write(JsonWriter& out, const search::SearchPage& value) {
  // The chained calls run for every page, next_cursor included. A key that may be missing belongs
  // after the chain, under its own condition.
  ObjectWriter object(out);
  object.field("api_version", value.api_version)
      .field("request_id", value.request_id)
      .field("hits", value.hits)
      .field("next_cursor", value.next_cursor)
      .field("catalog_revision", value.catalog_revision)
      .field("index_generation", value.index_generation)
      .field("index_revision", value.index_revision)
      .field("readiness", value.readiness);
  // False is expressed by the missing key, so a consumer must take its absence as false.
  if (value.morphology_pending) object.field("morphology_pending", true);
  object.field_if("search_assist", value.search_assist);
}

}  // namespace vorlane_model::json
