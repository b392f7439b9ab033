/*
 * Tests the records that describe an opened article: its view, its resources, the outcome of
 * following a link and the response that carries resource bytes. The JSON cases compare whole
 * strings, so key order, explicit nulls and empty lists are part of what is fixed. The other cases
 * check derived values such as URIs, candidate limits and body lengths.
 */
#include <gtest/gtest.h>

#include "record_test_support.hpp"
#include "vorlane_model/article/article_view.hpp"
#include "vorlane_model/article/link_resolution.hpp"
#include "vorlane_model/article/resource_response.hpp"

namespace vorlane_model::article {
namespace {

using json::to_compact;

constexpr std::string_view kLease = "5f0c6f7e-3c52-4d8e-9a47-0b1f2a3c4d5e";

// Only some fields are set, so the expected text also fixes the defaults: version 1, a null
// parent, an empty stylesheet and lists written as [] rather than left out.
TEST(ArticleViewJsonTest, EmptyListsAndNullParent) {
  ArticleView view;
  view.entry = {"d", "v", "e"};
  view.lease_id = kLease;
  view.headword = "кот";
  view.dictionary_title = "T";
  view.html = "<p>x</p>";
  EXPECT_EQ(
      to_compact(view),
      R"({"api_version":1,"entry":{"dictionary_id":"d","dictionary_version":"v","entry_id":"e"},)"
      R"("lease_id":"5f0c6f7e-3c52-4d8e-9a47-0b1f2a3c4d5e","parent":null,"headword":"кот",)"
      R"("dictionary_title":"T","html":"<p>x</p>","stylesheet":"","links":[],"resources":[],)"
      R"("diagnostics":[]})");
}

TEST(ArticleResourceTest, UriJoinsBaseLeaseAndResourceId) {
  const package::ResourceMetadata resource{std::string(64, 'f'), "cat.png", "image/png", 10,
                                           std::string(64, 'f')};
  // The base brings its own trailing slash; from() adds only the one between lease and resource
  // id. The same resource is then built on another base to show that nothing but the base decides
  // the host.
  const auto before = ArticleResource::from(resource, kPlaceholderResourceBase, kLease);
  EXPECT_EQ(before.uri,
            "vorlane-resource://localhost/" + std::string(kLease) + "/" + std::string(64, 'f'));
  const auto after = ArticleResource::from(resource, "http://127.0.0.1:4312/", kLease);
  EXPECT_TRUE(after.uri.starts_with("http://127.0.0.1:4312/"));
  EXPECT_EQ(to_compact(after), R"({"resource_id":")" + std::string(64, 'f') +
                                   R"(","key":"cat.png","mime":"image/png","bytes":10,"uri":")" +
                                   after.uri + "\"}");
}

TEST(LinkResolutionJsonTest, StatusFirstAndCandidateLimit) {
  const LinkCandidate candidate{{"d", "v", "e"}, "кот", "T"};
  // The limit is 50 candidates. With 51 matches one is dropped and truncated is set; exactly 50
  // fit, so the flag stays false.
  for (const auto& [matches, kept, truncated] :
       {std::tuple{51u, 50u, true}, std::tuple{50u, 50u, false}, std::tuple{2u, 2u, false}}) {
    const auto resolution = LinkResolution::ambiguous(std::vector(matches, candidate));
    const auto& ambiguous = std::get<LinkResolution::Ambiguous>(resolution.outcome);
    EXPECT_EQ(ambiguous.candidates.size(), kept);
    EXPECT_EQ(ambiguous.truncated, truncated);
  }
  EXPECT_EQ(to_compact(LinkResolution::ambiguous({candidate})),
            R"({"status":"ambiguous","candidates":[{"entry":{"dictionary_id":"d",)"
            R"("dictionary_version":"v","entry_id":"e"},"headword":"кот","dictionary_title":"T"}],)"
            R"("truncated":false})");
  EXPECT_EQ(
      to_compact(LinkResolution{LinkResolution::Resolved{{"d", "v", "e"}}}),
      R"({"status":"resolved","entry":{"dictionary_id":"d","dictionary_version":"v","entry_id":"e"}})");
  EXPECT_EQ(to_compact(LinkResolution{LinkResolution::Missing{"кот"}}),
            R"({"status":"missing","target":"кот"})");
  // Goes through the generic JSON value instead of the direct writer, so both output routes are
  // covered.
  EXPECT_EQ(
      json::compact_text(json::to_value(LinkResolution{LinkResolution::External{"https://a"}})),
      R"({"status":"external","url":"https://a"})");
}

TEST(ResourceResponseTest, WholeAndRange) {
  // With a null body, the length can come only from the size passed in.
  const auto whole = ResourceResponse::whole("audio/wav", 10, nullptr);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body_length, 10u);
  EXPECT_EQ(whole.range, std::nullopt);
  // Both range ends are inclusive, so 9 to 9 is one byte, while total_size remains the full 10.
  const auto last_byte = ResourceResponse::partial("audio/wav", 10, 9, 9, nullptr);
  EXPECT_EQ(last_byte.status, 206);
  EXPECT_EQ(last_byte.range, (std::pair<std::uint64_t, std::uint64_t>(9, 9)));
  EXPECT_EQ(last_byte.body_length, 1u);
  EXPECT_EQ(last_byte.total_size, 10u);
}

}  // namespace
}  // namespace vorlane_model::article
