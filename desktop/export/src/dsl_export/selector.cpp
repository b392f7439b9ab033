/*
 * Matches Gumbo elements against a small subset of CSS selectors. A SelectorList splits its text
 * once into simple selectors, an ElementFacts collects the element's name and classes once, and
 * matching then compares the two. ElementFacts holds a pointer and views into the Gumbo tree, so
 * the tree must outlive it.
 */
#include "dsl_export/selector.hpp"

#include <algorithm>

namespace vorlane_desktop::dsl_export {
namespace {

// Unlike std::isspace, this leaves out the vertical tab and does not depend on the locale.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::vector<std::string_view> split_classes(std::string_view value) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  while (pos < value.size()) {
    while (pos < value.size() && is_ascii_space(value[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < value.size() && !is_ascii_space(value[pos])) ++pos;
    // Runs of blanks, also at either end, give no empty tokens: " a  b " yields a and b.
    if (pos > start) tokens.push_back(value.substr(start, pos - start));
  }
  return tokens;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// `node` must be an element node, as the union member is read without looking at the node's type.
ElementFacts::ElementFacts(const GumboNode* node) : element_(&node->v.element) {
  // Elements of every namespace go by their name, as a selector engine over
  // the markup sees them.
  if (element_->tag != GUMBO_TAG_UNKNOWN) name_ = gumbo_normalized_tagname(element_->tag);
  if (const char* value = attribute("class")) classes_ = split_classes(value);
}

// Gumbo compares attribute names without regard to ASCII case. An attribute written without a
// value gives an empty string, not nullptr, so it still counts as present.
const char* ElementFacts::attribute(const char* name) const {
  const GumboAttribute* found = gumbo_get_attribute(&element_->attributes, name);
  return found == nullptr ? nullptr : found->value;
}

SelectorList::SelectorList(std::string_view text) {
  std::size_t from = 0;
  // The last part sets `from` to size + 1, which ends the loop: "td, th" has 6 characters, and
  // `from` goes 0, 3, 7.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    std::string_view part = trimmed(text.substr(from, comma - from));
    Simple simple;
    if (part.starts_with('.')) {
      simple.class_name = part.substr(1);
    } else if (const std::size_t open = part.find('['); open != std::string_view::npos) {
      simple.tag = part.substr(0, open);
      // The last character is taken to be the closing bracket: for "audio[src]" the length is 10 -
      // 5 - 2 = 3.
      simple.attribute = part.substr(open + 1, part.size() - open - 2);
    } else {
      simple.tag = part;
    }
    selectors_.push_back(std::move(simple));
    from = comma + 1;
  }
}

bool SelectorList::matches(const ElementFacts& element) const {
  return std::ranges::any_of(selectors_, [&element](const Simple& simple) {
    // A class selector ignores the tag name, so it can also match an element whose name the parser
    // does not know.
    if (!simple.class_name.empty()) {
      return std::ranges::find(element.classes(), simple.class_name) != element.classes().end();
    }
    if (simple.tag != element.name()) return false;
    return simple.attribute.empty() || element.attribute(simple.attribute.c_str()) != nullptr;
  });
}

}  // namespace vorlane_desktop::dsl_export
