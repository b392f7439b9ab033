#include "vorlane_mdx_import/article_scan.hpp"

#include <algorithm>
#include <optional>

#include "vorlane_host/article/article_css.hpp"
#include "vorlane_host/article/css_unshown.hpp"
#include "vorlane_host/article/html_tree.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/text/white_space.hpp"
#include "vorlane_model/url/percent.hpp"

namespace vorlane_mdx_import {
namespace {

using vorlane_model::entry::EntryLink;
using vorlane_model::entry::LinkKind;

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
  });
}

bool is_block(std::string_view tag) {
  static constexpr std::string_view kBlocks[] = {"br", "p",  "div", "li", "tr", "td", "th", "h1",
                                                 "h2", "h3", "h4",  "h5", "h6", "hr", "dd", "dt"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), tag) != std::end(kBlocks);
}

// Text of a subtree, for labels; bounded so a huge anchor stays a label.
void append_text(const GumboNode* node, std::string& out, std::size_t limit) {
  std::vector<const GumboNode*> pending{node};
  while (!pending.empty() && out.size() < limit) {
    const GumboNode* next = pending.back();
    pending.pop_back();
    if (next->type == GUMBO_NODE_TEXT || next->type == GUMBO_NODE_WHITESPACE ||
        next->type == GUMBO_NODE_CDATA) {
      out += next->v.text.text;
      continue;
    }
    if (next->type != GUMBO_NODE_ELEMENT && next->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboVector& children = next->v.element.children;
    for (unsigned i = children.length; i > 0; --i) {
      pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
  }
}

class Collector {
 public:
  void anchor(const GumboNode* node) {
    const char* href = vorlane_host::html::attribute(node, "href");
    if (href == nullptr) return;
    const std::string_view value(href);
    if (starts_with_ascii_nocase(value, "entry://")) {
      std::string_view target = value.substr(8);
      target = target.substr(0, target.find('#'));
      std::string decoded = vorlane_model::url::percent_decode(target);
      if (decoded.empty() || !vorlane_model::text::is_valid_utf8(decoded)) return;
      add_link(LinkKind::entry, std::move(decoded), node);
    } else if (starts_with_ascii_nocase(value, "sound://")) {
      add_resource(value.substr(8));
    } else if (starts_with_ascii_nocase(value, "http://") ||
               starts_with_ascii_nocase(value, "https://")) {
      if (vorlane_model::text::is_valid_utf8(value)) {
        add_link(LinkKind::external, std::string(value), node);
      }
    }
  }

  void add_resource(std::string_view reference) {
    if (scan_.resource_keys.size() >= kMaxArticleResources) return;
    auto key = vorlane_host::article_css::local_reference("", reference);
    if (!key || !vorlane_model::text::is_valid_utf8(*key)) return;
    if (std::find(scan_.resource_keys.begin(), scan_.resource_keys.end(), *key) !=
        scan_.resource_keys.end())
      return;
    scan_.resource_keys.push_back(std::move(*key));
  }

  void element(const GumboNode* node) {
    const std::string_view tag = vorlane_host::html::html_tag_name(node);
    if (tag == "a") anchor(node);
    if (tag == "img") {
      if (const char* src = vorlane_host::html::attribute(node, "src")) add_resource(src);
    }
    if (tag == "link") {
      if (const char* href = vorlane_host::html::attribute(node, "href")) add_resource(href);
    }
    if (is_block(tag)) text_.push_back(' ');
    if (const char* style = vorlane_host::html::attribute(node, "style")) {
      scan_.inline_style_pictures += vorlane_host::article_css::inline_style_pictures(style);
    }
  }

  void text(const GumboNode* node) { text_ += node->v.text.text; }

  ArticleScan finish() && {
    // The parser passes some bytes of the input through as they stand, so
    // markup that is no UTF-8 would otherwise leave its bytes in the text.
    scan_.text =
        vorlane_model::text::collapse_white_space(vorlane_model::text::to_well_formed_utf8(text_));
    for (auto& link : scan_.links)
      link.label = vorlane_model::text::collapse_white_space(link.label);
    return std::move(scan_);
  }

 private:
  void add_link(LinkKind kind, std::string target, const GumboNode* node) {
    if (scan_.links.size() >= kMaxArticleLinks) return;
    for (const auto& link : scan_.links) {
      if (link.kind == kind && link.target == target) return;
    }
    EntryLink link;
    link.link_id = std::to_string(scan_.links.size() + 1);
    link.kind = kind;
    link.target = std::move(target);
    append_text(node, link.label, 4096);
    link.label = vorlane_model::text::to_well_formed_utf8(link.label);
    scan_.links.push_back(std::move(link));
  }

  ArticleScan scan_;
  std::string text_;
};

}  // namespace

vorlane_model::error::Result<ArticleScan> scan_article(std::string_view html) {
  VORLANE_ASSIGN_OR_RETURN(auto parsed, vorlane_host::html::ParsedFragment::parse(
                                            html, "Не удалось разобрать HTML статьи"));
  Collector collector;
  // Depth-first in document order with an explicit stack, so deep markup
  // cannot exhaust the thread's stack.
  std::vector<const GumboNode*> pending{parsed.root()};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      collector.text(node);
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    if (node != parsed.root()) collector.element(node);
    const std::string_view tag = vorlane_host::html::html_tag_name(node);
    if (tag == "script" || tag == "style") continue;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = children.length; i > 0; --i) {
      pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
  }
  return std::move(collector).finish();
}

}  // namespace vorlane_mdx_import
