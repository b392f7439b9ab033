#pragma once

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::html {

// Open elements deeper than this are dropped before parsing (their content
// stays in place). Dictionary markup nests a few dozen levels; the cap keeps
// the parser's scope checks and tree walks bounded on hostile input.
inline constexpr std::size_t kMaxOpenElements = 128;
// Formatting elements (b, i, font...) left open are reopened by the parser
// after every block; more than this many open at once are dropped.
inline constexpr std::size_t kMaxOpenFormatting = 48;
// Distinct attribute names kept on one tag; the parser compares each new
// attribute with every one kept before it. The sanitiser keeps at most a
// handful of names on any element.
inline constexpr std::size_t kMaxAttributes = 256;

// `html` with start tags dropped wherever they would open an element past
// the caps, and every tag cut to its first kMaxAttributes distinct attribute
// names. A light scan of tags, comments and raw text; it decides nothing
// about safety, which is the sanitiser's, only about how much the parser
// gets to build and how long it takes.
[[nodiscard]] std::string cap_tags(std::string_view html);

// What becomes of a `head` element written in the article. Parsed as the
// content of a `div`, its tags vanish and what it held (a `title`'s text)
// stays; a reader that wants the head gone with its content, as a
// streaming rewriter removes it, asks for `removed`.
enum class HeadTags { parsed, removed };

// `cap_tags`, and with `removed` every `head` element cut out with its
// content up to its end tag (or the end of the input); only a comment or
// raw text hides an end tag.
[[nodiscard]] std::string cap_tags(std::string_view html, HeadTags head);

struct GumboOutputDeleter {
  void operator()(GumboOutput* output) const;
};

// An HTML fragment parsed as the content of a `div`, after `cap_tags`.
// `root()` is the fragment's container; its children are the fragment.
class ParsedFragment {
 public:
  [[nodiscard]] static vorlane_model::error::Result<ParsedFragment> parse(
      std::string_view html, const char* failure_message, HeadTags head = HeadTags::parsed);

  [[nodiscard]] const GumboNode* root() const { return output_->root; }

 private:
  ParsedFragment(std::unique_ptr<std::string> input,
                 std::unique_ptr<GumboOutput, GumboOutputDeleter> output)
      : input_(std::move(input)), output_(std::move(output)) {}
  // The parser's nodes point into the text they were parsed from.
  std::unique_ptr<std::string> input_;
  std::unique_ptr<GumboOutput, GumboOutputDeleter> output_;
};

// The lower-case name of an element in the HTML namespace; empty for
// elements of other namespaces and for nodes that are not elements.
[[nodiscard]] std::string_view html_tag_name(const GumboNode* node);

// The value of the attribute `name` of an element, or nullptr.
[[nodiscard]] const char* attribute(const GumboNode* node, const char* name);

}  // namespace vorlane_host::html
