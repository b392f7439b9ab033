/*
 * Rewrites an article's links and media references, then has the parsed tree filtered and
 * serialised. render builds the lookup tables, parses the markup and calls sanitize_fragment,
 * which applies the anchor and media rules to the elements they cover. The rules swap what the
 * article wrote for ids and URIs from the tables, or leave the reference out. Table keys and
 * lookups share their normalisation, so a change to it must hold for both sides.
 */
#include "vorlane_host/article/html_render.hpp"

#include <gumbo.h>
#include <unicode/uchar.h>

#include "html_rules.hpp"
#include "vorlane_host/article/html_tree.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/url/percent.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_host::html {
namespace {

using vorlane_model::article::ArticleResource;
using vorlane_model::entry::EntryLink;
using vorlane_model::entry::LinkKind;
using vorlane_model::entry::normalize_text;

constexpr const char* kRenderFailure = "Не удалось подготовить HTML статьи";

// Covers U+0000 to U+001F, DEL at U+007F and the C1 range up to U+009F.
bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// A missing name and one that normalises to nothing give the same key, so a link without a
// dictionary is found either way.
std::optional<std::string> dictionary_key(const std::optional<std::string>& dictionary) {
  if (!dictionary) return std::nullopt;
  std::string normalized = normalize_text(*dictionary);
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

// The pointer goes into the vector, so adding or removing an attribute can leave it dangling; copy
// the value before editing.
const std::string* find_attribute(const Attributes& attributes, std::string_view name) {
  for (const auto& [attribute, value] : attributes) {
    if (attribute == name) return &value;
  }
  return nullptr;
}

void remove_attribute(Attributes& attributes, std::string_view name) {
  std::erase_if(attributes, [&](const auto& entry) { return entry.first == name; });
}

// Overwrites in place, which keeps the element's order, and appends only a new name. The value is
// taken by copy, so it may come from an attribute of the same vector even when the append
// reallocates.
void set_attribute(Attributes& attributes, std::string_view name, std::string value) {
  for (auto& [attribute, current] : attributes) {
    if (attribute == name) {
      current = std::move(value);
      return;
    }
  }
  attributes.emplace_back(std::string(name), std::move(value));
}

// Null covers both a reference that has no valid key and one the article has no resource for.
const ArticleResource* find_resource(const RenderTables& tables, std::string_view reference) {
  const auto lookup = uri_key(reference);
  if (!lookup) return nullptr;
  const auto found = tables.resources.find(*lookup);
  return found == tables.resources.end() ? nullptr : found->second;
}

// Returning false leaves the attributes untouched, so the caller can try its next rule. In MDX
// articles the resource must also have an audio MIME type.
bool sound_link(Attributes& attributes, const RenderTables& tables, std::string_view href) {
  if (!href.starts_with("sound://")) return false;
  const ArticleResource* resource = find_resource(tables, href.substr(8));
  if (resource == nullptr || (tables.mdx && !resource->mime.starts_with("audio/"))) return false;
  set_attribute(attributes, "href", "#");
  set_attribute(attributes, "data-resource-id", resource->resource_id);
  return true;
}

// "#name" for a fragment that names a valid fragment once percent-decoded.
std::optional<std::string> fragment_href(std::string_view fragment_text) {
  const std::string name = vorlane_model::url::percent_decode(fragment_text);
  if (!vorlane_model::text::is_valid_utf8(name) || !fragment(name)) return std::nullopt;
  return "#" + name;
}

// Writes the decoded form, so "#caf%C3%A9" becomes "#café" and matches an id written in plain
// characters.
bool fragment_link(Attributes& attributes, const RenderTables& tables, std::string_view href) {
  if (!tables.mdx || !href.starts_with("#")) return false;
  const auto target = fragment_href(href.substr(1));
  if (!target) return false;
  set_attribute(attributes, "href", *target);
  return true;
}

// An MDX entry link keeps the part of the article it names in its href, so
// that the reader can scroll there once the linked article is open.
std::string entry_href(const RenderTables& tables, std::string_view target) {
  const std::size_t hash = target.find('#');
  if (!tables.mdx || hash == std::string_view::npos) return "#";
  // A part that is no valid fragment falls back to "#"; the link to the entry itself still works
  // through its id.
  return fragment_href(target.substr(hash + 1)).value_or("#");
}

// True when the rule decided the anchor (linked or left without target).
bool entry_link(Attributes& attributes, const RenderTables& tables, std::string_view href,
                const std::optional<std::string>& dictionary) {
  if (!href.starts_with("entry://")) return false;
  const std::string_view link = href.substr(8);
  std::string_view target = link;
  // The part is cut off before decoding, so an encoded "%23" stays in the target's name. Without a
  // "#", find gives npos and the whole link is kept.
  if (tables.mdx) target = target.substr(0, target.find('#'));
  const std::string decoded = vorlane_model::url::percent_decode(target);
  if (!vorlane_model::text::is_valid_utf8(decoded)) return false;
  // Must mirror how build makes its keys. An MDX target is compared exactly and without a
  // dictionary; other targets are normalised and paired with the anchor's dictionary.
  auto lookup = std::make_pair(tables.mdx ? decoded : normalize_text(decoded),
                               tables.mdx ? std::nullopt : dictionary_key(dictionary));
  const auto found = tables.entry_links.find(lookup);
  if (found != tables.entry_links.end()) {
    set_attribute(attributes, "href", entry_href(tables, link));
    set_attribute(attributes, "data-link-id", found->second);
  }
  return true;
}

// The href must equal a link's target byte for byte, and only http and https qualify. The address
// itself is not written: the anchor gets "#" and the link id.
void external_link(Attributes& attributes, const RenderTables& tables, const std::string& href) {
  const auto found = tables.external_links.find(href);
  if (found == tables.external_links.end()) return;
  const auto url = vorlane_model::url::parse(href);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return;
  set_attribute(attributes, "href", "#");
  set_attribute(attributes, "data-link-id", found->second);
}

}  // namespace

// Turns a resource path into its lookup key, or nothing if the path is not a plain relative one.
// For example "\Img\a.png" becomes "/Img/a.png", then "Img/a.png", and is folded last.
std::optional<std::string> key(std::string_view reference) {
  if (reference.empty()) return std::nullopt;
  std::string text(reference);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // Only one leading slash goes; "//a" keeps an empty first piece and is refused below.
  if (text.starts_with("/")) text.erase(0, 1);
  // Refusing every colon rules out URL schemes and drive letters alike.
  if (text.empty() || text.find(':') != std::string::npos) return std::nullopt;
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_control(vorlane_model::text::next_code_point(text, pos))) return std::nullopt;
  }
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = text.find('/', from);
    const std::string_view piece =
        std::string_view(text).substr(from, slash == std::string::npos ? slash : slash - from);
    // An empty piece also catches "a//b" and a trailing slash, so each accepted path names its
    // pieces plainly.
    if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return vorlane_model::entry::fold_case_nfc(text);
}

// Decodes first so that the checks in key see the real characters: "%2e%2e/a" is refused as
// "../a". One leading "./" is dropped, while a second one is refused as a "." piece.
std::optional<std::string> uri_key(std::string_view reference) {
  std::string decoded = vorlane_model::url::percent_decode(reference);
  if (!vorlane_model::text::is_valid_utf8(decoded)) return std::nullopt;
  if (decoded.starts_with("./")) decoded.erase(0, 2);
  return key(decoded);
}

// The limit counts bytes, so a name of two-byte letters may have at most 128 of them. A percent
// sign is refused, which is why links are decoded before they are checked.
bool fragment(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = vorlane_model::text::next_code_point(name, pos);
    if (c == '-' || c == '.' || c == ':' || c == '_') continue;
    const auto type = u_charType(static_cast<UChar32>(c));
    const bool numeric =
        type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (!numeric && !u_isUAlphabetic(static_cast<UChar32>(c))) return false;
  }
  return vorlane_model::text::is_valid_utf8(name);
}

std::string decode(std::string_view value) {
  if (value.find('&') == std::string_view::npos) return std::string(value);
  // The parser's own attribute-value decoding, so that named references,
  // legacy ones without a semicolon and numeric ones all read as a browser
  // reads them. A quote inside the value is written as a reference that
  // decodes to itself.
  std::string markup = "<i title=\"";
  for (const char c : value) {
    if (c == '"') {
      markup += "&#34;";
    } else {
      markup.push_back(c);
    }
  }
  markup += "\">";
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, markup.data(), markup.size());
  // The raw value stands if the parser yields no element to read the title from.
  std::string decoded(value);
  if (output != nullptr && output->root != nullptr) {
    const GumboVector& children = output->root->v.element.children;
    if (children.length > 0) {
      const auto* element = static_cast<const GumboNode*>(children.data[0]);
      if (element->type == GUMBO_NODE_ELEMENT) {
        if (const char* title = attribute(element, "title")) decoded = title;
      }
    }
  }
  // The title belongs to the parser's output, so it has to be copied into decoded before this.
  if (output != nullptr) gumbo_destroy_output(&options, output);
  return decoded;
}

// The tables keep pointers into `resources`, so that span must outlive them.
RenderTables RenderTables::build(std::span<const EntryLink> links,
                                 std::span<const ArticleResource> resources, bool mdx) {
  RenderTables tables;
  tables.mdx = mdx;
  for (const auto& link : links) {
    tables.link_ids.insert(link.link_id);
    if (link.kind == LinkKind::external) {
      // emplace keeps the first link for a repeated target, here and for entry links, though
      // link_ids holds the id of each one.
      tables.external_links.emplace(link.target, link.link_id);
      continue;
    }
    tables.entry_links.emplace(std::make_pair(mdx ? link.target : normalize_text(link.target),
                                              dictionary_key(link.dictionary)),
                               link.link_id);
  }
  for (const auto& resource : resources) {
    // Assignment lets the last resource with a given key win, unlike the links above. Resources
    // without a valid key are left out.
    if (auto lookup = key(resource.key)) tables.resources[*lookup] = &resource;
  }
  // Collected from the finished map, so a resource replaced by a later duplicate does not add its
  // id or URI to what the filter admits.
  for (const auto& [lookup, resource] : tables.resources) {
    tables.resource_ids.insert(resource->resource_id);
    tables.resource_urls.insert(resource->uri);
  }
  return tables;
}

// The node must be an element, as its union member is read unchecked. The strings are copies, so
// the rules can edit them without changing the tree.
Attributes attributes_of(const GumboNode* node) {
  Attributes attributes;
  const GumboVector& list = node->v.element.attributes;
  attributes.reserve(list.length);
  for (unsigned i = 0; i < list.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(list.data[i]);
    attributes.emplace_back(attribute->name, attribute->value);
  }
  return attributes;
}

void apply_anchor_rule(Attributes& attributes, const RenderTables& tables) {
  const std::string* href_value = find_attribute(attributes, "href");
  // Copied because the removals below would invalidate the pointer.
  const std::string href = href_value == nullptr ? std::string() : *href_value;
  std::optional<std::string> dictionary;
  if (!tables.mdx) {
    if (const std::string* value = find_attribute(attributes, "data-dsl-dictionary")) {
      dictionary = *value;
    }
  }
  // The article's own values go first, so an id can come only from the tables and an anchor that
  // matches no rule ends up without a target.
  remove_attribute(attributes, "href");
  remove_attribute(attributes, "data-link-id");
  remove_attribute(attributes, "data-resource-id");
  // MDict articles mark the part a "#part" link goes to with `a name`, which
  // the page does not keep; as the anchor's id (checked as every id is) the
  // reader finds it.
  if (tables.mdx && find_attribute(attributes, "id") == nullptr) {
    if (const std::string* name = find_attribute(attributes, "name")) {
      set_attribute(attributes, "id", *name);
    }
  }
  // The first rule that accepts the href ends the search. An entry link counts as decided even
  // when its target is unknown.
  if (sound_link(attributes, tables, href)) return;
  if (fragment_link(attributes, tables, href)) return;
  if (entry_link(attributes, tables, href, dictionary)) return;
  external_link(attributes, tables, href);
}

// Replaces src with the URI of the matching resource, or leaves the element without one.
void apply_media_rule(std::string_view tag, Attributes& attributes, const RenderTables& tables) {
  const std::string* src_value = find_attribute(attributes, "src");
  const std::string src = src_value == nullptr ? std::string() : *src_value;
  remove_attribute(attributes, "src");
  const ArticleResource* resource = find_resource(tables, src);
  if (resource != nullptr) {
    const bool image = tag == "img";
    const std::string_view wanted = image ? "image/" : "audio/";
    // MDX media must match the element's kind, so an "audio/mpeg" resource gives an img no src.
    // Otherwise only img is served, whatever the MIME type.
    if (tables.mdx ? resource->mime.starts_with(wanted) : image) {
      set_attribute(attributes, "src", resource->uri);
    }
  }
  // Set even when no resource was found, and any value the article gave is emptied.
  if (tables.mdx && tag == "audio") set_attribute(attributes, "controls", "");
}

// The parsed fragment owns the nodes and has to live until the walk is done; the returned string
// is independent of it. A parse failure is passed on unchanged.
vorlane_model::error::Result<std::string> render(std::string_view html,
                                                 std::span<const EntryLink> links,
                                                 std::span<const ArticleResource> resources,
                                                 bool mdx) {
  const RenderTables tables = RenderTables::build(links, resources, mdx);
  auto parsed = ParsedFragment::parse(html, kRenderFailure);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  return sanitize_fragment(parsed->root(), tables);
}

}  // namespace vorlane_host::html
