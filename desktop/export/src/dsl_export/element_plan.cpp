/*
 * Works out the DSL markup for one HTML element. Selector lists decide which rules apply, and each
 * matching rule adds to the same ElementPlan, so rules combine: a td of class dsl-comment gets a
 * [com] wrap and a blank after it. The formatting selectors choose the elements and the two
 * mapping tables choose the tag, so a new format has to be entered in both places.
 */
#include "dsl_export/element_plan.hpp"

#include <array>
#include <utility>

#include "dsl_export/link_markup.hpp"

namespace vorlane_desktop::dsl_export {
namespace {

using Mapping = std::pair<std::string_view, std::string_view>;

// A name listed in Rules::formatting but missing here would be judged by its classes alone and
// could end up without a wrap.
constexpr std::array<Mapping, 10> kFormattingByName = {{{"b", "b"},
                                                        {"strong", "b"},
                                                        {"i", "i"},
                                                        {"em", "i"},
                                                        {"u", "u"},
                                                        {"s", "-"},
                                                        {"strike", "-"},
                                                        {"sub", "sub"},
                                                        {"sup", "sup"},
                                                        {"abbr", "p"}}};
constexpr std::array<Mapping, 5> kFormattingByClass = {{{"dsl-underline", "u"},
                                                        {"dsl-translation", "trn"},
                                                        {"dsl-example", "ex"},
                                                        {"dsl-comment", "com"},
                                                        {"dsl-transcription", "t"}}};

// The tag returned is a view of a string literal in the table, so it stays valid after the call.
template <std::size_t N>
std::optional<std::string_view> look_up(const std::array<Mapping, N>& map, std::string_view key) {
  for (const auto& [from, to] : map) {
    if (from == key) return to;
  }
  return std::nullopt;
}

// The element's name decides; only an element whose name is not in the
// map goes by its first class that is.
std::optional<std::string_view> formatting_tag(const ElementFacts& element) {
  // A b element of class dsl-comment gives b alone. For a span of classes "x dsl-example
  // dsl-comment" the answer is ex: the order in the attribute counts, not the order of the table.
  if (auto tag = look_up(kFormattingByName, element.name())) return tag;
  for (const std::string_view token : element.classes()) {
    if (auto tag = look_up(kFormattingByClass, token)) return tag;
  }
  return std::nullopt;
}

void plan_media(const ElementFacts& element, const ArchiveNames& names, ElementPlan& plan) {
  // The img selector does not ask for src, so the attribute can be absent here.
  const char* source = element.attribute("src");
  if (source == nullptr) return;
  // A source that the archive does not hold leaves the plan without a replacement.
  if (auto name = resolve_media(source, names)) plan.replacement = media_piece(*name);
}

// The selectors of the rules, in the order the rules apply.
struct Rules {
  SelectorList removed{"script, style, head, template, noscript, .dsl-headword"};
  SelectorList formatting{
      "b, strong, i, em, u, s, strike, sub, sup, abbr, .dsl-underline, .dsl-translation, "
      ".dsl-example, .dsl-comment, .dsl-transcription"};
  SelectorList blocks{"p, div, li, tr, br, hr, blockquote, h1, h2, h3, h4, h5, h6"};
  SelectorList cells{"td, th"};
  SelectorList links{"a"};
  SelectorList media{"img, audio[src], source[src]"};
};

const Rules& rules() {
  // Built on the first call and shared from then on, so the selector texts are parsed once and not
  // for every element; the language makes this first construction thread-safe.
  static const Rules instance;
  return instance;
}

}  // namespace

void ElementPlan::wrap(std::string_view tag, std::string_view parameter) {
  // The opening tag goes in front and the closing tag at the end: wrapping with com and then url
  // gives "[url …][com]" and "[/com][/url]". The parameter belongs to the opening tag alone.
  opening.insert(0, "[" + std::string(tag) + std::string(parameter) + "]");
  closing += "[/" + std::string(tag) + "]";
}

ElementPlan plan_element(const ElementFacts& element, const ArchiveNames& names) {
  const Rules& rule = rules();
  ElementPlan plan;
  // Removal does not end the planning: a removed p still sets its line breaks, which keep the text
  // on both sides of it apart.
  if (rule.removed.matches(element)) plan.removed = true;
  if (rule.formatting.matches(element)) {
    if (auto tag = formatting_tag(element)) plan.wrap(*tag, "");
  }
  if (rule.blocks.matches(element)) {
    plan.before += '\n';
    plan.after.insert(0, "\n");
  }
  // The blank keeps the text of neighbouring cells in a row from running together.
  if (rule.cells.matches(element)) plan.after.insert(0, " ");
  // Links come after formatting, so [ref] or [url] encloses the element's own formatting tags.
  if (rule.links.matches(element)) plan_link(element, names, plan);
  if (rule.media.matches(element)) plan_media(element, names, plan);
  return plan;
}

}  // namespace vorlane_desktop::dsl_export
