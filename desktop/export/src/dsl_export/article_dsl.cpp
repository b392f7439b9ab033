#include "vorlane_desktop/dsl_export/article_dsl.hpp"

#include <gumbo.h>

#include <string>
#include <vector>

#include "dsl_export/element_plan.hpp"
#include "dsl_export/link_markup.hpp"
#include "dsl_export/selector.hpp"
#include "vorlane_desktop/dsl_export/dsl_escape.hpp"
#include "vorlane_host/article/html_render.hpp"
#include "vorlane_host/article/html_tree.hpp"

namespace vorlane_desktop::dsl_export {
namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;

constexpr std::string_view kNoDocument = "the HTML parser gave no document";

// An element being walked: its next child and what follows its content.
struct Frame {
  const GumboNode* node;
  unsigned next_child = 0;
  std::string tail;
};

bool is_text(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
         node->type == GUMBO_NODE_CDATA;
}

bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Appends what replaces the element up to its content, and answers the
// frame that walks the content, or nothing when the content goes.
std::optional<Frame> enter(const GumboNode* node, const ArchiveNames& names, std::string& out) {
  ElementPlan plan = plan_element(ElementFacts(node), names);
  out += plan.before;
  if (plan.removed || plan.replacement) {
    if (!plan.removed) out += *plan.replacement;
    out += plan.after;
    return std::nullopt;
  }
  out += plan.opening;
  return Frame{node, 0, plan.closing + plan.after};
}

// The parser's text is already free of character references, so each text
// node is only escaped; comments and the doctype give nothing.
std::string convert(const GumboNode* root, const ArchiveNames& names) {
  std::string out;
  std::vector<Frame> stack;
  stack.push_back(Frame{root, 0, {}});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboVector& children = top.node->v.element.children;
    if (top.next_child >= children.length) {
      out += top.tail;
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children.data[top.next_child++]);
    if (is_text(child)) {
      out += dsl_text(child->v.text.text);
    } else if (is_element(child)) {
      if (auto frame = enter(child, names, out)) stack.push_back(std::move(*frame));
    }
  }
  return out;
}

}  // namespace

Result<std::string> article_dsl(std::string_view html, const ArchiveNames& names) {
  static const std::string failure = rewrite_error(kNoDocument).message;
  // A DSL card has no head: the head goes with its content, title and all.
  auto parsed = vorlane_host::html::ParsedFragment::parse(html, failure.c_str(),
                                                          vorlane_host::html::HeadTags::removed);
  if (!parsed) return std::unexpected(parsed.error());
  return convert(parsed->root(), names);
}

std::string decoded(std::string_view text) {
  return reference_text(vorlane_host::html::decode(text));
}

AppError rewrite_error(std::string_view parser_text) {
  return AppError("invalid_article_html",
                  "Не удалось подготовить статью DSL: " + std::string(parser_text));
}

}  // namespace vorlane_desktop::dsl_export
