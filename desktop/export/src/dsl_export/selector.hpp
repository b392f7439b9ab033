#pragma once

#include <gumbo.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorlane_desktop::dsl_export {

// An element as the selectors see it: its lower-case HTML tag name (empty
// for names the parser does not know) and its attributes.
class ElementFacts {
 public:
  explicit ElementFacts(const GumboNode* node);

  [[nodiscard]] std::string_view name() const { return name_; }
  // The attribute's value, or nullptr when the element has none.
  [[nodiscard]] const char* attribute(const char* name) const;
  // The tokens of the class attribute, split on ASCII whitespace, in order.
  [[nodiscard]] const std::vector<std::string_view>& classes() const { return classes_; }

 private:
  const GumboElement* element_;
  std::string_view name_;
  std::vector<std::string_view> classes_;
};

// A comma-separated list of the selectors the conversion needs: a tag name
// ("a"), a class (".dsl-comment") or a tag name with an attribute that must
// be present ("audio[src]"). Matches when any one of them matches.
class SelectorList {
 public:
  explicit SelectorList(std::string_view text);

  [[nodiscard]] bool matches(const ElementFacts& element) const;

 private:
  struct Simple {
    std::string tag;
    std::string class_name;
    std::string attribute;
  };
  std::vector<Simple> selectors_;
};

}  // namespace vorlane_desktop::dsl_export
