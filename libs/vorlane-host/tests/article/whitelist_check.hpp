/*
 * Parses the fragment with Gumbo, walks the tree with an explicit stack and tests each element by
 * its tag and each attribute by tag, name and value. The answer is a short text that names the
 * offending item, or an empty optional when nothing was found. The mdx flag widens the tag and
 * attribute rules, while the ids and addresses that may appear come from the caller. The functions
 * are inline so that several test programs can include the header.
 */
#pragma once

// Reads sanitised article HTML back with the HTML parser, as the page will,
// and names the first element, attribute or node that the article whitelist
// does not admit. Shared by the corpus test and the sanitiser's fuzz target.

#include <gumbo.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_host::html::testing {

// What the caller expects of one article. Ids and addresses are compared in full, so a value
// absent from its set is a problem even if it looks well formed. The transparent comparison lets
// string views be looked up without building strings.
struct Admitted {
  bool mdx = false;
  std::set<std::string, std::less<>> link_ids;
  std::set<std::string, std::less<>> resource_ids;
  std::set<std::string, std::less<>> resource_urls;
};

// An mdx article may use the tags of both sets, others just the first: audio passes with the flag
// and fails without it. Names must be in lower case, as the parser's normalised names are.
inline bool admitted_element(std::string_view tag, bool mdx) {
  static const std::set<std::string_view> both = {
      "article", "header", "div", "span",       "b",   "strong", "i",     "em",
      "u",       "abbr",   "sup", "sub",        "br",  "a",      "img",   "p",
      "ol",      "ul",     "li",  "blockquote", "pre", "code",   "table", "thead",
      "tbody",   "tr",     "th",  "td",         "hr",  "ruby",   "rt",    "rp"};
  static const std::set<std::string_view> mdx_only = {
      "font",    "audio",   "source",  "h1",    "h2", "h3", "h4", "h5",     "h6",
      "details", "summary", "caption", "tfoot", "dl", "dt", "dd", "section"};
  return both.contains(tag) || (mdx && mdx_only.contains(tag));
}

// Answers nothing for an admitted attribute, else its place as tag@name=value. The general names
// are settled first, then addresses and ids, and last the attributes that depend on mdx. Whatever
// matches no rule is refused.
inline std::optional<std::string> attribute_problem(std::string_view tag, std::string_view name,
                                                    std::string_view value,
                                                    const Admitted& admitted) {
  const bool mdx = admitted.mdx;
  const std::string where = std::string(tag) + "@" + std::string(name) + "=" + std::string(value);
  if (name == "class" || name == "title" || name == "lang" || name == "style") {
    if (name == "style" && !mdx && !value.starts_with("--dsl-color:")) return where;
    return std::nullopt;
  }
  if (mdx && (name == "id" || name == "dir")) return std::nullopt;
  if (name == "href") {
    // A bare "#" is admitted on a link in both modes; a target such as "#note" needs mdx. Other
    // addresses are refused.
    if (tag == "a" && (value == "#" || (mdx && value.starts_with("#") && value.size() > 1))) {
      return std::nullopt;
    }
    return where;
  }
  if (name == "src") {
    const bool media = tag == "img" || (mdx && (tag == "audio" || tag == "source"));
    if (media && admitted.resource_urls.contains(value)) return std::nullopt;
    return where;
  }
  if (tag == "a" && name == "data-link-id" && admitted.link_ids.contains(value)) {
    return std::nullopt;
  }
  if (tag == "a" && name == "data-resource-id" && admitted.resource_ids.contains(value)) {
    return std::nullopt;
  }
  if (tag == "img" && name == "alt") return std::nullopt;
  // The rules below hold for mdx alone, so other articles stop here.
  if (!mdx) return where;
  if (tag == "font" && (name == "color" || name == "size" || name == "face")) return std::nullopt;
  if (tag == "audio" && (name == "controls" || name == "preload")) return std::nullopt;
  if (tag == "source" && name == "type") return std::nullopt;
  if ((tag == "td" || tag == "th") && (name == "colspan" || name == "rowspan")) {
    return std::nullopt;
  }
  if (tag == "th" && name == "scope") return std::nullopt;
  return where;
}

// Nothing when every node of the fragment is admitted; else what is not.
inline std::optional<std::string> whitelist_problem(std::string_view html,
                                                    const Admitted& admitted) {
  GumboOptions options = kGumboDefaultOptions;
  // Parsed as the content of a div, the text is not put into a head and body, which the whitelist
  // would refuse.
  options.fragment_context = GUMBO_TAG_DIV;
  // Parse errors are not collected, since the tree alone is judged.
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  if (output == nullptr) return "unparsable";
  std::optional<std::string> problem;
  std::vector<const GumboNode*> pending{output->root};
  // The root is an html element the parser makes itself, so it is exempt from the check but its
  // children are still visited.
  bool root = true;
  while (!pending.empty() && !problem) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) continue;
    // Comments and CDATA sections, for example, end here.
    if (node->type != GUMBO_NODE_ELEMENT) {
      problem = "node of type " + std::to_string(node->type);
      break;
    }
    const GumboElement& element = node->v.element;
    if (!root) {
      // Elements of SVG or MathML get a name that neither set contains, so they are refused even
      // if their tag is spelled like an admitted one.
      const std::string_view tag = element.tag_namespace == GUMBO_NAMESPACE_HTML
                                       ? gumbo_normalized_tagname(element.tag)
                                       : std::string_view("foreign");
      if (element.tag == GUMBO_TAG_UNKNOWN || !admitted_element(tag, admitted.mdx)) {
        problem = "element " + std::string(tag);
        break;
      }
      for (unsigned i = 0; i < element.attributes.length && !problem; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        problem = attribute_problem(tag, attribute->name, attribute->value, admitted);
      }
    }
    root = false;
    // The last child pushed is visited first, so the problem reported is the first met on this
    // walk, not always the first in reading order.
    for (unsigned i = 0; i < element.children.length; ++i) {
      pending.push_back(static_cast<const GumboNode*>(element.children.data[i]));
    }
  }
  // Tag and attribute texts belong to the tree, but the problem holds its own copy and outlives
  // it. The loop is left by break, not return, so that this line runs after a refusal too.
  gumbo_destroy_output(&options, output);
  return problem;
}

}  // namespace vorlane_host::html::testing
