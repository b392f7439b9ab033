/*
 * Serialises a parsed fragment through a whitelist of elements and attributes. sanitize_fragment
 * walks the tree in document order and writes each element, unwraps it to its content or drops it
 * whole. For a written element, write_start_tag first applies the link and media rules, then
 * checks each attribute by name and by value, and escapes what is left. That order matters,
 * because the value checks compare against the same RenderTables the rules took their ids and URIs
 * from.
 */
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "html_rules.hpp"
#include "vorlane_host/article/html_tree.hpp"
#include "vorlane_host/article/article_css.hpp"
#include "vorlane_host/article/html_render.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_host::html {
namespace {

// Elements kept in every article; kAllowedMdx adds those kept only in MDX ones. A name in neither
// list loses its tags but keeps its content, unless kRemovedWithContent lists it.
constexpr std::array<std::string_view, 32> kAllowedBoth = {
    "article", "header", "div", "span",       "b",   "strong", "i",     "em",
    "u",       "abbr",   "sup", "sub",        "br",  "a",      "img",   "p",
    "ol",      "ul",     "li",  "blockquote", "pre", "code",   "table", "thead",
    "tbody",   "tr",     "th",  "td",         "hr",  "ruby",   "rt",    "rp"};
constexpr std::array<std::string_view, 17> kAllowedMdx = {
    "font",    "audio",   "source",  "h1",    "h2", "h3", "h4", "h5",     "h6",
    "details", "summary", "caption", "tfoot", "dl", "dt", "dd", "section"};
// Dropped together with everything inside them.
constexpr std::array<std::string_view, 9> kRemovedWithContent = {
    "script", "style", "iframe", "object", "embed", "svg", "math", "template", "form"};
// Elements written without an end tag. A void element added to the allowed lists belongs here too,
// or the walk would write an end tag for it.
constexpr std::array<std::string_view, 4> kVoidAllowed = {"br", "hr", "img", "source"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view name) {
  for (const auto item : list) {
    if (item == name) return true;
  }
  return false;
}

bool allowed_element(std::string_view tag, bool mdx) {
  return one_of(kAllowedBoth, tag) || (mdx && one_of(kAllowedMdx, tag));
}

// Decides by name alone; filtered then judges the value. Attributes that only the anchor rule
// reads, such as data-dsl-dictionary, are refused here and so never reach the output.
bool allowed_attribute(std::string_view tag, std::string_view name, bool mdx) {
  if (name == "class" || name == "title" || name == "lang" || name == "style") return true;
  if (mdx && (name == "id" || name == "dir")) return true;
  if (tag == "a") return name == "href" || name == "data-link-id" || name == "data-resource-id";
  if (tag == "img") return name == "src" || name == "alt";
  // Everything below applies to MDX articles only.
  if (!mdx) return false;
  if (tag == "font") return name == "color" || name == "size" || name == "face";
  if (tag == "audio") return name == "src" || name == "controls" || name == "preload";
  if (tag == "source") return name == "src" || name == "type";
  if (tag == "td") return name == "colspan" || name == "rowspan";
  if (tag == "th") return name == "colspan" || name == "rowspan" || name == "scope";
  return false;
}

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Accepts a style that holds exactly one declaration, the colour variable, and rewrites it in one
// form: " --dsl-color: #a1b2c3; " becomes "--dsl-color:#a1b2c3". Anything else drops the
// attribute.
std::optional<std::string> dsl_colour_style(std::string_view value) {
  value = trim(value);
  while (value.ends_with(";")) value.remove_suffix(1);
  constexpr std::string_view kPrefix = "--dsl-color:";
  if (!value.starts_with(kPrefix)) return std::nullopt;
  const std::string_view colour = trim(value.substr(kPrefix.size()));
  bool valid = false;
  if (colour.starts_with("#")) {
    // The short and long hex forms, each with or without alpha digits.
    const std::size_t digits = colour.size() - 1;
    valid = digits == 3 || digits == 4 || digits == 6 || digits == 8;
    for (const char c : colour.substr(1)) valid = valid && is_hex(c);
  } else {
    valid = !colour.empty() && colour.size() <= 32;
    // Letters only, so a colour function or a second declaration after a semicolon fails.
    for (const char c : colour) valid = valid && is_alpha(c);
  }
  if (!valid) return std::nullopt;
  return std::string(kPrefix) + std::string(colour);
}

// Judges each class on its own and joins the admitted ones with single spaces. Outside MDX, "dsl-b
// note dsl-i" becomes "dsl-b dsl-i". If none is admitted the result is empty, and the attribute is
// still written with an empty value.
std::string admitted_classes(std::string_view value, bool mdx) {
  std::string out;
  std::size_t pos = 0;
  while (pos < value.size()) {
    while (pos < value.size() && ascii_space(value[pos])) ++pos;
    std::size_t end = pos;
    while (end < value.size() && !ascii_space(value[end])) ++end;
    const std::string_view name = value.substr(pos, end - pos);
    pos = end;
    // Trailing white space leaves an empty last name.
    if (name.empty()) continue;
    bool admitted = mdx ? name.size() <= 128
                        : name.starts_with("dsl-") && name.size() >= 4 && name.size() <= 64;
    // The length limits count bytes, which equal characters here because only ASCII letters,
    // digits, "-" and "_" pass.
    for (const char c : name) {
      admitted = admitted && (is_alpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_');
    }
    if (!admitted) continue;
    if (!out.empty()) out.push_back(' ');
    out += name;
  }
  return out;
}

// Ids that would shadow the page's own globals and element ids through the
// window's named access; the page reserves both prefixes for itself.
bool reserved_id(std::string_view id) {
  if (id.starts_with("__")) return true;
  constexpr std::string_view kProduct = "vorlane";
  if (id.size() < kProduct.size()) return false;
  for (std::size_t i = 0; i < kProduct.size(); ++i) {
    const char c = id[i];
    // Compared without regard to ASCII case, so a capitalised spelling of the prefix is reserved
    // as well.
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kProduct[i]) return false;
  }
  return true;
}

bool url_scheme_allowed(std::string_view value) {
  const auto url = vorlane_model::url::parse(value);
  if (!url) return true;  // relative: the filter below decides
  return url->scheme == "http" || url->scheme == "https" || url->scheme == "vorlane-resource";
}

// The attribute filter: the value to write, or nothing to drop it.
std::optional<std::string> filtered(std::string_view tag, std::string_view name,
                                    const std::string& value, const RenderTables& tables) {
  const bool mdx = tables.mdx;
  // A first gate on the scheme; the src and href branches below still demand an exact form.
  if ((name == "href" || name == "src") && !url_scheme_allowed(value)) return std::nullopt;
  if (name == "id") {
    if (!fragment(value) || reserved_id(value)) return std::nullopt;
    return value;
  }
  if (name == "src") {
    const bool media = tag == "img" || (mdx && (tag == "audio" || tag == "source"));
    // Only a URI from the tables passes, which is what the media rule writes.
    if (!media || !tables.resource_urls.contains(value)) return std::nullopt;
    return value;
  }
  if (name == "href") {
    // An href never leads off the page: it is "#", or in MDX a "#" with a valid fragment. Real
    // targets travel as link and resource ids.
    const bool inert = value == "#" || (mdx && value.starts_with("#") &&
                                        fragment(std::string_view(value).substr(1)));
    if (tag != "a" || !inert) return std::nullopt;
    return value;
  }
  if (name == "style") return mdx ? article_css::inline_style(value) : dsl_colour_style(value);
  if (name == "class") return admitted_classes(value, mdx);
  if (name == "data-link-id") {
    // The id must belong to one of this article's links.
    if (!tables.link_ids.contains(value)) return std::nullopt;
    return value;
  }
  if (name == "data-resource-id") {
    if (!tables.resource_ids.contains(value)) return std::nullopt;
    return value;
  }
  // Other attributes, such as title or alt, pass unchanged and rely on the escaping in
  // write_start_tag.
  return value;
}

// Text and attribute values are always written escaped, raw-text content
// included, so that what the parser read as text stays text for the page.
void write_escaped(std::string& out, std::string_view text, bool attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        // Attribute values are written between double quotes, so a quote must be escaped there; in
        // text it can stand.
        out += attribute ? "&quot;" : "\"";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      default:
        // The bytes C2 A0 are a no-break space in UTF-8. Both are consumed for one reference,
        // hence the extra step.
        if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
          out += "&nbsp;";
          ++i;
        } else {
          out.push_back(c);
        }
    }
  }
}

// Works on a copy of the attributes, so the tree stays unchanged. A refused attribute disappears
// whole, while the tag is written regardless.
void write_start_tag(std::string& out, const GumboNode* node, std::string_view tag,
                     const RenderTables& tables) {
  Attributes attributes = attributes_of(node);
  if (tag == "a") apply_anchor_rule(attributes, tables);
  if (tag == "img" || tag == "audio" || tag == "source") apply_media_rule(tag, attributes, tables);
  out.push_back('<');
  out += tag;
  for (const auto& [name, value] : attributes) {
    if (!allowed_attribute(tag, name, tables.mdx)) continue;
    const auto kept = filtered(tag, name, value, tables);
    if (!kept) continue;
    out.push_back(' ');
    out += name;
    out += "=\"";
    write_escaped(out, *kept, true);
    out.push_back('"');
  }
  out.push_back('>');
}

// Parsed text can be a whitespace node as well as a text node, so a <pre> that opens with blank
// lines counts too.
bool starts_with_newline(const GumboNode* node) {
  const GumboVector& children = node->v.element.children;
  if (children.length == 0) return false;
  const auto* first = static_cast<const GumboNode*>(children.data[0]);
  if (first->type != GUMBO_NODE_TEXT && first->type != GUMBO_NODE_WHITESPACE) return false;
  return first->v.text.text[0] == '\n';
}

// One open element of the walk and the position at which to resume among its children.
struct Frame {
  const GumboNode* node;
  unsigned next_child = 0;
  // The end tag to write when the element is done; empty when unwrapped.
  std::string_view close;
};

}  // namespace

// Keeps its own stack instead of recursing, so deep nesting uses heap memory and not the call
// stack. The root frame has no end tag and is not written itself.
std::string sanitize_fragment(const GumboNode* root, const RenderTables& tables) {
  std::string out;
  std::vector<Frame> stack{Frame{root, 0, {}}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const GumboVector& children = frame.node->v.element.children;
    if (frame.next_child == children.length) {
      if (!frame.close.empty()) out += "</" + std::string(frame.close) + ">";
      stack.pop_back();
      continue;
    }
    // The index moves on before any push, since a push may reallocate the stack and invalidate
    // `frame`.
    const auto* child = static_cast<const GumboNode*>(children.data[frame.next_child++]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
      write_escaped(out, child->v.text.text, false);
      continue;
    }
    if (child->type != GUMBO_NODE_ELEMENT) continue;  // comments, CDATA, templates
    const std::string_view tag = html_tag_name(child);
    // The name is empty for elements outside the HTML namespace, so they go together with their
    // content.
    if (tag.empty() || one_of(kRemovedWithContent, tag)) continue;
    if (!allowed_element(tag, tables.mdx)) {
      // Unwrapped: "<center><b>x</b></center>" comes out as "<b>x</b>".
      stack.push_back(Frame{child, 0, {}});
      continue;
    }
    write_start_tag(out, child, tag, tables);
    if (one_of(kVoidAllowed, tag)) continue;
    // The parser drops one line feed right after <pre>; writing one keeps a
    // leading line feed of the text.
    if (tag == "pre" && starts_with_newline(child)) out.push_back('\n');
    // The end tag is written once this frame has run out of children, after everything nested
    // inside it.
    stack.push_back(Frame{child, 0, tag});
  }
  return out;
}

}  // namespace vorlane_host::html
