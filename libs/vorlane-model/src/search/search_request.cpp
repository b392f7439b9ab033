#include "vorlane_model/search/search_request.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_model::json {

namespace {

constexpr std::string_view kScopeExpectation = "adjacently tagged enum SearchScope";

// Reads the content of a scope for its variant; `content` is none when the
// object had no "value".
JsonResult<void> read_scope_content(search::SearchScope& scope,
                                    const std::optional<Node>& content) {
  using search::SearchScopeType;
  switch (scope.type) {
    case SearchScopeType::all:
    case SearchScopeType::favorites:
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
  return {};
}

}  // namespace

void Codec<search::SearchScope>::write(JsonWriter& out, const search::SearchScope& value) {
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
    for (std::string_view key : {"type", "value"}) {
      if (node.key_repeated(key)) return std::unexpected(duplicate_field(key));
    }
    auto tag = node.find("type");
    if (!tag) return std::unexpected(missing_field("type"));
    VORLANE_ASSIGN_OR_RETURN(scope.type, Codec<search::SearchScopeType>::read(*tag));
    content = node.find("value");
  } else if (value.is_array()) {
    if (value.size() != 2) return std::unexpected(invalid_length(value.size(), kScopeExpectation));
    const Node tag = node.element(0);
    if (!tag.value().is_string()) {
      return std::unexpected(invalid_type(tag.value(), "variant identifier"));
    }
    VORLANE_ASSIGN_OR_RETURN(scope.type, Codec<search::SearchScopeType>::read(tag));
    content = node.element(1);
  } else {
    return std::unexpected(invalid_type(value, kScopeExpectation));
  }
  VORLANE_TRY(read_scope_content(scope, content));
  return scope;
}

void Codec<search::SearchAssist>::write(JsonWriter& out, const search::SearchAssist& value) {
  ObjectWriter(out)
      .field("morphology", value.morphology)
      .field("typo_suggestions", value.typo_suggestions);
}

JsonResult<search::SearchAssist> Codec<search::SearchAssist>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"morphology", "typo_suggestions"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "SearchAssist", kFields, 0));
  search::SearchAssist value;
  VORLANE_TRY(fields.defaulted("morphology", value.morphology));
  VORLANE_TRY(fields.defaulted("typo_suggestions", value.typo_suggestions));
  return value;
}

JsonResult<search::SearchRequest> Codec<search::SearchRequest>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {
      "api_version", "request_id", "query",           "mode",           "scope",
      "limit",       "cursor",     "group_headwords", "headword_group", "search_assist"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "SearchRequest", kFields, 7));
  // A value of the wrong type is reported before a missing key, and the
  // first missing key is named in declaration order.
  std::optional<std::uint32_t> api_version;
  std::optional<std::string> request_id;
  std::optional<std::string> query;
  std::optional<search::SearchMode> mode;
  std::optional<search::SearchScope> scope;
  std::optional<std::uint32_t> limit;
  search::SearchRequest value;
  VORLANE_TRY(fields.present("api_version", api_version));
  VORLANE_TRY(fields.present("request_id", request_id));
  VORLANE_TRY(fields.present("query", query));
  VORLANE_TRY(fields.present("mode", mode));
  VORLANE_TRY(fields.present("scope", scope));
  VORLANE_TRY(fields.present("limit", limit));
  VORLANE_TRY(fields.optional("cursor", value.cursor));
  VORLANE_TRY(fields.defaulted("group_headwords", value.group_headwords));
  VORLANE_TRY(fields.optional("headword_group", value.headword_group));
  VORLANE_TRY(fields.defaulted("search_assist", value.search_assist));
  if (!api_version) return std::unexpected(missing_field("api_version"));
  if (!request_id) return std::unexpected(missing_field("request_id"));
  if (!query) return std::unexpected(missing_field("query"));
  if (!mode) return std::unexpected(missing_field("mode"));
  if (!scope) return std::unexpected(missing_field("scope"));
  if (!limit) return std::unexpected(missing_field("limit"));
  value.api_version = *api_version;
  value.request_id = std::move(*request_id);
  value.query = std::move(*query);
  value.mode = *mode;
  value.scope = std::move(*scope);
  value.limit = *limit;
  return value;
}

}  // namespace vorlane_model::json
