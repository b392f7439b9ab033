/*
 * Builds the records that answer article, link and resource requests, and writes the article and
 * link ones as JSON. The factories fill in values that depend on each other, such as a resource's
 * address, the truncation mark of a candidate list or the length of a byte range. Records with
 * fixed keys are written through field tables. A link resolution is written by hand, because its
 * keys depend on which outcome it holds.
 */
#include <type_traits>

#include "vorlane_model/article/article_resource.hpp"
#include "vorlane_model/article/article_view.hpp"
#include "vorlane_model/article/link_candidate.hpp"
#include "vorlane_model/article/link_resolution.hpp"
#include "vorlane_model/article/resource_response.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model {

// Copies the metadata and joins the address as base, lease, "/" and resource id. No separator is
// added after the base, so the base must bring its own: "r/", "L1" and "7" give "r/L1/7", the 6
// characters reserved. The id goes in as it is, without percent-encoding.
article::ArticleResource article::ArticleResource::from(const package::ResourceMetadata& resource,
                                                        std::string_view resource_base,
                                                        std::string_view lease_id) {
  ArticleResource out;
  out.resource_id = resource.resource_id;
  out.key = resource.key;
  out.mime = resource.mime;
  out.bytes = resource.bytes;
  out.uri.reserve(resource_base.size() + lease_id.size() + 1 + resource.resource_id.size());
  out.uri.append(resource_base).append(lease_id).append("/").append(resource.resource_id);
  return out;
}

article::LinkResolution article::LinkResolution::ambiguous(std::vector<LinkCandidate> matches) {
  Ambiguous outcome;
  // Must be taken before the resize, which would hide that anything was cut. Exactly
  // kMaxLinkCandidates matches do not count as truncated. The first ones are kept, so the order of
  // the caller's list decides which candidates survive.
  outcome.truncated = matches.size() > kMaxLinkCandidates;
  if (outcome.truncated) matches.resize(kMaxLinkCandidates);
  outcome.candidates = std::move(matches);
  return LinkResolution{std::move(outcome)};
}

// Both lengths are the full size, and status and range keep their defaults. partial() starts from
// this result and overrides what differs.
article::ResourceResponse article::ResourceResponse::whole(std::string mime,
                                                           std::uint64_t total_size,
                                                           std::unique_ptr<ResourceBody> body) {
  ResourceResponse response;
  response.mime = std::move(mime);
  response.body_length = total_size;
  response.total_size = total_size;
  response.body = std::move(body);
  return response;
}

// Both bounds are inclusive: first 100 and last 199 give a body_length of 100, while total_size
// stays that of the whole resource. The caller must pass first <= last, since the unsigned
// subtraction would otherwise wrap. The body should yield just the range, as nothing here skips or
// cuts its bytes.
article::ResourceResponse article::ResourceResponse::partial(std::string mime,
                                                             std::uint64_t total_size,
                                                             std::uint64_t first,
                                                             std::uint64_t last,
                                                             std::unique_ptr<ResourceBody> body) {
  ResourceResponse response = whole(std::move(mime), total_size, std::move(body));
  response.status = 206;
  response.range.emplace(first, last);
  response.body_length = last - first + 1;
  return response;
}

namespace json {

namespace {

using article::ArticleResource;
using article::ArticleView;
using article::LinkCandidate;

constexpr auto kArticleResource =
    record_fields("ArticleResource", field("resource_id", &ArticleResource::resource_id),
                  field("key", &ArticleResource::key), field("mime", &ArticleResource::mime),
                  field("bytes", &ArticleResource::bytes), field("uri", &ArticleResource::uri));

constexpr auto kArticleView = record_fields(
    "ArticleView", field("api_version", &ArticleView::api_version),
    field("entry", &ArticleView::entry), field("lease_id", &ArticleView::lease_id),
    field("parent", &ArticleView::parent), field("headword", &ArticleView::headword),
    field("dictionary_title", &ArticleView::dictionary_title), field("html", &ArticleView::html),
    field("stylesheet", &ArticleView::stylesheet), field("links", &ArticleView::links),
    field("resources", &ArticleView::resources), field("diagnostics", &ArticleView::diagnostics));

constexpr auto kLinkCandidate =
    record_fields("LinkCandidate", field("entry", &LinkCandidate::entry),
                  field("headword", &LinkCandidate::headword),
                  field("dictionary_title", &LinkCandidate::dictionary_title));

}  // namespace

void Codec<ArticleResource>::write(JsonWriter& out, const ArticleResource& value) {
  kArticleResource.write(out, value);
}

void Codec<ArticleView>::write(JsonWriter& out, const ArticleView& value) {
  kArticleView.write(out, value);
}

void Codec<LinkCandidate>::write(JsonWriter& out, const LinkCandidate& value) {
  kLinkCandidate.write(out, value);
}

// Every outcome starts with a "status" key that tells the reader which other keys follow.
void Codec<article::LinkResolution>::write(JsonWriter& out, const article::LinkResolution& value) {
  using Resolution = article::LinkResolution;
  ObjectWriter object(out);
  std::visit(
      [&object](const auto& outcome) {
        using Case = std::decay_t<decltype(outcome)>;
        // The lambda receives a const reference, so the type is decayed before it is compared. The
        // last branch takes whatever alternative is left and needs a url member; a new alternative
        // needs its own branch above it, or it fails to compile or is written as "external".
        if constexpr (std::is_same_v<Case, Resolution::Resolved>) {
          object.field("status", std::string("resolved")).field("entry", outcome.entry);
        } else if constexpr (std::is_same_v<Case, Resolution::Ambiguous>) {
          object.field("status", std::string("ambiguous"))
              .field("candidates", outcome.candidates)
              .field("truncated", outcome.truncated);
        } else if constexpr (std::is_same_v<Case, Resolution::Missing>) {
          object.field("status", std::string("missing")).field("target", outcome.target);
        } else {
          object.field("status", std::string("external")).field("url", outcome.url);
        }
      },
      value.outcome);
}

}  // namespace json
}  // namespace vorlane_model
