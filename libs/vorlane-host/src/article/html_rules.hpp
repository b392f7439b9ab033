#pragma once

#include <gumbo.h>

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_model/article/article_resource.hpp"
#include "vorlane_model/entry/entry_link.hpp"

namespace vorlane_host::html {

// The lookups one rendering builds from the article's links and resources.
struct RenderTables {
  bool mdx = false;
  std::map<std::string, std::string, std::less<>> external_links;  // target -> link id
  // (target key, dictionary key) -> link id
  std::map<std::pair<std::string, std::optional<std::string>>, std::string> entry_links;
  std::map<std::string, const vorlane_model::article::ArticleResource*, std::less<>> resources;
  std::set<std::string, std::less<>> link_ids;
  std::set<std::string, std::less<>> resource_ids;
  std::set<std::string, std::less<>> resource_urls;

  static RenderTables build(std::span<const vorlane_model::entry::EntryLink> links,
                            std::span<const vorlane_model::article::ArticleResource> resources,
                            bool mdx);
};

// An element's attributes as the rules see them: name and decoded value, in
// the element's order.
using Attributes = std::vector<std::pair<std::string, std::string>>;

[[nodiscard]] Attributes attributes_of(const GumboNode* node);

// The link rewriting of `a`, `img`, `audio` and `source` elements.
void apply_anchor_rule(Attributes& attributes, const RenderTables& tables);
void apply_media_rule(std::string_view tag, Attributes& attributes, const RenderTables& tables);

// The whitelist walk over a parsed fragment, serialised.
[[nodiscard]] std::string sanitize_fragment(const GumboNode* root, const RenderTables& tables);

}  // namespace vorlane_host::html
