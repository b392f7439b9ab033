/*
 * Collects the package keys of the style sheets that an article's HTML links to. The HTML is
 * parsed into a tree and walked in document order, and each matching `link` has its `href`
 * resolved by `local_reference` against the package root. The order of the keys matters, as later
 * sheets override earlier ones in the cascade.
 */
#include <algorithm>
#include <vector>

#include "vorlane_host/article/html_tree.hpp"
#include "vorlane_host/article/article_css.hpp"

namespace vorlane_host::article_css {
namespace {

// Compares the whole value without regard to ASCII case, so a `rel` listing several words does not
// match.
bool is_stylesheet(const char* rel) {
  constexpr std::string_view kWanted = "stylesheet";
  const std::string_view value(rel);
  if (value.size() != kWanted.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kWanted[i]) return false;
  }
  return true;
}

}  // namespace

vorlane_model::error::Result<std::vector<std::string>> links(std::string_view html) {
  auto parsed = html::ParsedFragment::parse(html, "Не удалось получить стили статьи");
  if (!parsed) return std::unexpected(std::move(parsed).error());
  std::vector<std::string> keys;
  // Depth-first in document order with an explicit stack of nodes still to
  // visit; template contents are children too.
  std::vector<const GumboNode*> pending{parsed->root()};
  while (!pending.empty() && keys.size() < kMaxLinkedStyleSheets) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboVector& children = node->v.element.children;
    // Pushed last to first, so that the first child is popped next.
    for (unsigned i = children.length; i > 0; --i) {
      pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
    if (html::html_tag_name(node) != "link") continue;
    const char* rel = html::attribute(node, "rel");
    const char* href = html::attribute(node, "href");
    if (rel == nullptr || href == nullptr || !is_stylesheet(rel)) continue;
    auto key = local_reference("", href);
    // A reference that leaves the package has no key, and a sheet linked twice keeps its first
    // place.
    if (!key || std::find(keys.begin(), keys.end(), *key) != keys.end()) continue;
    keys.push_back(std::move(*key));
  }
  return keys;
}

}  // namespace vorlane_host::article_css
