#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/package/resource_metadata.hpp"

namespace vorlane_model::article {

// The resource base of articles opened before the article-resource server
// runs; afterwards the base is the server's "http://127.0.0.1:<port>/".
inline constexpr std::string_view kPlaceholderResourceBase = "vorlane-resource://localhost/";

// One resource of an opened article with the URL the page loads it from.
struct ArticleResource {
  std::string resource_id;
  std::string key;
  std::string mime;
  std::uint64_t bytes = 0;
  // The resource base (ending in "/"), the lease id, "/", the resource id.
  std::string uri;

  [[nodiscard]] static ArticleResource from(const package::ResourceMetadata& resource,
                                            std::string_view resource_base,
                                            std::string_view lease_id);

  friend bool operator==(const ArticleResource&, const ArticleResource&) = default;
};

}  // namespace vorlane_model::article

namespace vorlane_model::json {

// Written only: {"resource_id","key","mime","bytes","uri"}.
template <>
struct Codec<article::ArticleResource> {
  static void write(JsonWriter& out, const article::ArticleResource& value);
};

}  // namespace vorlane_model::json
