/*
 * Reads search requests from JSON, and both reads and writes their scope and assist parts. The
 * request and the assist part go through field tables. The scope is handled by hand because its
 * type tag decides what content may follow: the reader first settles the tag, from an object or a
 * two-element array, then checks the content against it. In the scope reader the first error found
 * ends the read and is returned.
 */
#include "vorlane_model/search/search_request.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using search::SearchAssist;
using search::SearchRequest;

// Names what was expected in the errors for a scope of the wrong JSON type or an array of the
// wrong length.
constexpr std::string_view kScopeExpectation = "adjacently tagged enum SearchScope";

// Both keys may be missing; each member then falls back to its default.
constexpr auto kSearchAssist =
    record_fields("SearchAssist", field("morphology", &SearchAssist::morphology).defaulted(),
                  field("typo_suggestions", &SearchAssist::typo_suggestions).defaulted());

// A value of the wrong type is reported before a missing key, and the first
// missing key is named in declaration order.
constexpr auto kSearchRequest =
    record_fields("SearchRequest", field("api_version", &SearchRequest::api_version),
                  field("request_id", &SearchRequest::request_id),
                  field("query", &SearchRequest::query), field("mode", &SearchRequest::mode),
                  field("scope", &SearchRequest::scope), field("limit", &SearchRequest::limit),
                  field("cursor", &SearchRequest::cursor).optional(),
                  field("group_headwords", &SearchRequest::group_headwords).defaulted(),
                  field("headword_group", &SearchRequest::headword_group).defaulted(),
                  field("search_assist", &SearchRequest::search_assist).defaulted())
        .values_before_missing();

// Reads the content of a scope for its variant; `content` is none when the
// object had no "value".
JsonResult<void> read_scope_content(search::SearchScope& scope,
                                    const std::optional<Node>& content) {
  using search::SearchScopeType;
  switch (scope.type) {
    case SearchScopeType::all:
    case SearchScopeType::favorites:
      // These two variants carry no content: a missing value and an explicit null both pass, while
      // anything else, even an empty array, is an error.
      if (content && !content->value().is_null()) {
        return std::unexpected(invalid_type(content->value(), "unit variant"));
      }
      return {};
    case SearchScopeType::group: {
      if (!content) return std::unexpected(missing_field("value"));
      VORLANE_ASSIGN_OR_RETURN(scope.group_id, Codec<std::string>::read(*content));
      return {};
    }
    case SearchScopeType::dictionaries: {
      if (!content) return std::unexpected(missing_field("value"));
      VORLANE_ASSIGN_OR_RETURN(scope.dictionary_ids,
                               Codec<std::vector<std::string>>::read(*content));
      return {};
    }
  }
  // Reached only if the type holds none of the values handled above.
  return {};
}

}  // namespace

void Codec<search::SearchScope>::write(JsonWriter& out, const search::SearchScope& value) {
  // The other two variants get no "value" key, which the reader accepts as missing content.
  ObjectWriter object(out);
  object.field("type", value.type);
  if (value.type == search::SearchScopeType::group) object.field("value", value.group_id);
  if (value.type == search::SearchScopeType::dictionaries) {
    object.field("value", value.dictionary_ids);
  }
}

JsonResult<search::SearchScope> Codec<search::SearchScope>::read(const Node& node) {
  const Value& value = node.value();
  search::SearchScope scope;
  std::optional<Node> content;
  if (value.is_object()) {
    // Repeats are checked before any look-up, so a doubled key is an error rather than a silent
    // choice between its copies. If both are doubled, "type" is the one reported.
    for (std::string_view key : {"type", "value"}) {
      if (node.key_repeated(key)) return std::unexpected(duplicate_field(key));
    }
    auto tag = node.find("type");
    if (!tag) return std::unexpected(missing_field("type"));
    VORLANE_ASSIGN_OR_RETURN(scope.type, Codec<search::SearchScopeType>::read(*tag));
    content = node.find("value");
  } else if (value.is_array()) {
    // The array form is the tag followed by the content. Both places must be present, so a variant
    // without content needs null as its second element.
    if (value.size() != 2) return std::unexpected(invalid_length(value.size(), kScopeExpectation));
    const Node tag = node.element(0);
    // Checked here so that a tag that is not a string is reported as a bad variant identifier; the
    // object form leaves this to the tag's codec.
    if (!tag.value().is_string()) {
      return std::unexpected(invalid_type(tag.value(), "variant identifier"));
    }
    VORLANE_ASSIGN_OR_RETURN(scope.type, Codec<search::SearchScopeType>::read(tag));
    content = node.element(1);
  } else {
    return std::unexpected(invalid_type(value, kScopeExpectation));
  }
  // Must come after the tag is read, since scope.type selects the rules for the content.
  VORLANE_TRY(read_scope_content(scope, content));
  return scope;
}

void Codec<SearchAssist>::write(JsonWriter& out, const SearchAssist& value) {
  kSearchAssist.write(out, value);
}
JsonResult<SearchAssist> Codec<SearchAssist>::read(const Node& node) {
  return kSearchAssist.read(node);
}

JsonResult<SearchRequest> Codec<SearchRequest>::read(const Node& node) {
  return kSearchRequest.read(node);
}

}  // namespace vorlane_model::json
