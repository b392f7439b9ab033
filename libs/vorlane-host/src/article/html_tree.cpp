#include "vorlane_host/article/html_tree.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vorlane_host::html {
namespace {

constexpr std::array<std::string_view, 18> kVoid = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
// Elements whose content the parser reads as text up to their end tag.
constexpr std::array<std::string_view, 10> kRawText = {
    "iframe", "noembed", "noframes", "noscript", "plaintext",
    "script", "style",   "textarea", "title",    "xmp"};
constexpr std::array<std::string_view, 14> kFormatting = {
    "a",    "b", "big",   "code",   "em",     "font", "i",
    "nobr", "s", "small", "strike", "strong", "tt",   "u"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view name) {
  for (const auto item : list) {
    if (item == name) return true;
  }
  return false;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool ends_name(char c) {
  return is_space(c) || c == '/' || c == '>';
}

// One attribute of a tag starting at `from`, as the parser's tokenizer reads
// it: a name (whose first character may be "="), then optionally "=" and a
// quoted or bare value. Answers where the name and the whole attribute end.
std::pair<std::size_t, std::size_t> read_attribute(std::string_view in, std::size_t from,
                                                   std::size_t limit) {
  std::size_t name_end = from + 1;
  while (name_end < limit && !ends_name(in[name_end]) && in[name_end] != '=') ++name_end;
  std::size_t i = name_end;
  while (i < limit && is_space(in[i])) ++i;
  if (i >= limit || in[i] != '=') return {name_end, name_end};
  ++i;
  while (i < limit && is_space(in[i])) ++i;
  if (i < limit && (in[i] == '"' || in[i] == '\'')) {
    const std::size_t close = in.find(in[i], i + 1);
    return {name_end, close == std::string_view::npos || close >= limit ? limit : close + 1};
  }
  while (i < limit && !is_space(in[i]) && in[i] != '>') ++i;
  return {name_end, i};
}

// The attributes of a tag from `from`, just past its name, up to the first
// ">" outside a value or `limit`: the first of each distinct (lower-case)
// name, up to kMaxAttributes of them, and whether there were more.
struct TagAttributes {
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  bool over = false;
  std::size_t stop = 0;  // the ">" or `limit`
};

TagAttributes walk_attributes(std::string_view in, std::size_t from, std::size_t limit) {
  TagAttributes out;
  std::unordered_set<std::string> names;
  std::size_t i = from;
  for (;;) {
    while (i < limit && (is_space(in[i]) || in[i] == '/')) ++i;
    if (i >= limit || in[i] == '>') break;
    const auto [name_end, end] = read_attribute(in, i, limit);
    if (!out.over) {
      std::string name;
      for (std::size_t c = i; c < name_end; ++c) name += lower(in[c]);
      if (names.insert(std::move(name)).second) {
        if (names.size() > kMaxAttributes) {
          out.over = true;
        } else {
          out.kept.emplace_back(i, end);
        }
      }
    }
    i = end;
  }
  out.stop = i;
  return out;
}

// Elements that end the parser's search for the element an end tag closes,
// in any of its scopes (default, list item, button, table, select), and
// that put a marker into the list of formatting elements.
constexpr std::array<std::string_view, 13> kScopeBoundary = {
    "applet", "button", "caption", "html",     "marquee", "object", "ol",
    "select", "table",  "td",      "template", "th",      "ul"};
constexpr std::array<std::string_view, 9> kMarkers = {
    "applet", "caption", "html", "marquee", "object", "table", "td", "template", "th"};
constexpr std::array<std::string_view, 8> kTableParts = {"caption", "table", "tbody", "td",
                                                         "tfoot",   "th",    "thead", "tr"};
constexpr std::array<std::string_view, 3> kTableScope = {"html", "table", "template"};
// Start tags that close an open element of the same name first.
constexpr std::array<std::string_view, 7> kSelfClosing = {"dd", "dt", "li", "p", "td", "th", "tr"};
// The parser's special elements: an end tag of an ordinary element does not
// reach past them.
constexpr std::array<std::string_view, 83> kSpecial = {
    "address",    "applet",   "area",   "article", "aside",     "base",     "basefont", "bgsound",
    "blockquote", "body",     "br",     "button",  "caption",   "center",   "col",      "colgroup",
    "dd",         "details",  "dir",    "div",     "dl",        "dt",       "embed",    "fieldset",
    "figcaption", "figure",   "footer", "form",    "frame",     "frameset", "h1",       "h2",
    "h3",         "h4",       "h5",     "h6",      "head",      "header",   "hgroup",   "hr",
    "html",       "iframe",   "img",    "input",   "keygen",    "li",       "link",     "listing",
    "main",       "marquee",  "menu",   "meta",    "nav",       "noembed",  "noframes", "noscript",
    "object",     "ol",       "p",      "param",   "plaintext", "pre",      "script",   "search",
    "section",    "select",   "source", "style",   "summary",   "table",    "tbody",    "td",
    "template",   "textarea", "tfoot",  "th",      "thead",     "title",    "tr",       "track",
    "ul",         "wbr",      "xmp"};

// The scan's model of the parser: the open elements and the list of
// formatting elements, which the parser reopens after every block that
// closed them. Both are kept at least as large as the parser's own, so
// capping them caps the tree the parser builds and the work it does.
class NestingScan {
 public:
  NestingScan(std::string_view html, HeadTags head) : in_(html), head_(head) {
    out_.reserve(html.size());
  }

  std::string run();

 private:
  // An entry of the formatting list: the tag's name and its attribute text,
  // or an empty name for a boundary marker.
  struct Formatting {
    std::string name;
    std::string attributes;
  };

  std::size_t tag_end(std::size_t from) const;
  std::string read_name(std::size_t from) const;
  void copy_until(std::size_t end) {
    out_.append(in_.substr(pos_, end - pos_));
    pos_ = end;
  }
  // Copies the tag at `pos_`, whose name ends at `name_end`, up to `end`
  // and answers its attribute text. A tag with more distinct attribute names
  // than kMaxAttributes keeps only the first of each of the first that many
  // names, which is what the parser itself keeps of them.
  std::string copy_tag(std::size_t name_end, std::size_t end);
  void start_tag();
  void end_tag();
  void raw_text(const std::string& name);
  // Where the raw text of an element `name` that starts at `from` ends: its
  // end tag, or the end of the input.
  std::size_t raw_text_end(const std::string& name, std::size_t from) const;
  void skip_head();
  // The index of the nearest open element of that name that the parser
  // would reach, or nothing when a boundary lies above it.
  std::optional<std::size_t> reachable(const std::string& name) const;
  void pop_to(std::size_t index);
  void add_formatting(const std::string& name, std::string attributes);
  void remove_formatting(const std::string& name);

  std::string_view in_;
  HeadTags head_;
  std::size_t pos_ = 0;
  std::string out_;
  std::vector<std::string> open_;
  std::vector<Formatting> formatting_;
};

// The end of a tag that starts at `from`: the first ">" outside a quoted
// attribute value, or the end of the input.
std::size_t NestingScan::tag_end(std::size_t from) const {
  char quote = 0;
  for (std::size_t i = from; i < in_.size(); ++i) {
    const char c = in_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // Only a quote right after "=" (and blanks) opens a value.
      std::size_t j = i;
      while (j > from && (in_[j - 1] == ' ' || in_[j - 1] == '\t' || in_[j - 1] == '\n')) --j;
      if (j > from && in_[j - 1] == '=') quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return in_.size();
}

std::string NestingScan::read_name(std::size_t from) const {
  std::string name;
  for (std::size_t i = from; i < in_.size() && !ends_name(in_[i]); ++i) name += lower(in_[i]);
  return name;
}

std::optional<std::size_t> NestingScan::reachable(const std::string& name) const {
  const bool table_part = one_of(kTableParts, name);
  const bool special = one_of(kSpecial, name);
  for (std::size_t i = open_.size(); i > 0; --i) {
    const std::string& open = open_[i - 1];
    if (open == name) return i - 1;
    if (table_part ? one_of(kTableScope, open)
                   : (one_of(kScopeBoundary, open) || (!special && one_of(kSpecial, open)))) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Closing an element closes everything opened inside it; formatting elements
// closed that way stay in the formatting list, to be reopened, while a
// boundary takes the list back to its marker.
void NestingScan::pop_to(std::size_t index) {
  while (open_.size() > index) {
    if (one_of(kMarkers, open_.back())) {
      while (!formatting_.empty() && !formatting_.back().name.empty()) formatting_.pop_back();
      if (!formatting_.empty()) formatting_.pop_back();
    }
    open_.pop_back();
  }
}

// The parser keeps at most three identical entries after the last marker.
void NestingScan::add_formatting(const std::string& name, std::string attributes) {
  std::size_t identical = 0;
  std::size_t earliest = formatting_.size();
  for (std::size_t i = formatting_.size(); i > 0 && !formatting_[i - 1].name.empty(); --i) {
    if (formatting_[i - 1].name != name || formatting_[i - 1].attributes != attributes) continue;
    ++identical;
    earliest = i - 1;
  }
  if (identical >= 3) formatting_.erase(formatting_.begin() + static_cast<long>(earliest));
  formatting_.push_back(Formatting{name, std::move(attributes)});
}

void NestingScan::remove_formatting(const std::string& name) {
  for (std::size_t i = formatting_.size(); i > 0 && !formatting_[i - 1].name.empty(); --i) {
    if (formatting_[i - 1].name != name) continue;
    formatting_.erase(formatting_.begin() + static_cast<long>(i - 1));
    return;
  }
}

std::string NestingScan::copy_tag(std::size_t name_end, std::size_t end) {
  // Each attribute takes at least two bytes; a shorter tag cannot be over.
  const TagAttributes walk =
      end - name_end <= 2 * kMaxAttributes ? TagAttributes{} : walk_attributes(in_, name_end, end);
  if (!walk.over) {
    std::string attributes(in_.substr(name_end, end - name_end));
    copy_until(end);
    return attributes;
  }
  std::string attributes;
  for (const auto& [from, to] : walk.kept) {
    attributes += ' ';
    attributes += in_.substr(from, to - from);
  }
  out_ += in_.substr(pos_, name_end - pos_);
  out_ += attributes;
  // A self-closing slash is dropped with the rest: it matters only inside
  // svg and math, which the sanitiser removes whole. A tag the input ends
  // inside stays unclosed, as the parser drops such a tag.
  if (walk.stop < end) out_ += '>';
  pos_ = end;
  return attributes;
}

void NestingScan::start_tag() {
  const std::string name = read_name(pos_ + 1);
  const std::size_t end = tag_end(pos_ + 1);
  const std::size_t name_end = pos_ + 1 + name.size();
  if (name == "head" && head_ == HeadTags::removed) {
    pos_ = end;
    skip_head();
    return;
  }
  if (one_of(kRawText, name)) {
    copy_tag(name_end, end);
    raw_text(name);
    return;
  }
  if (one_of(kVoid, name)) {
    copy_tag(name_end, end);
    return;
  }
  const bool formatting = one_of(kFormatting, name);
  if (open_.size() >= kMaxOpenElements ||
      (formatting && formatting_.size() >= kMaxOpenFormatting)) {
    pos_ = end;
    return;
  }
  if (one_of(kSelfClosing, name)) {
    if (const auto index = reachable(name)) pop_to(*index);
  }
  // A new `a` or `nobr` takes the open one out of the formatting list; the
  // parser may keep what was opened inside it, so the scan closes nothing.
  if (name == "a" || name == "nobr") remove_formatting(name);
  std::string attributes = copy_tag(name_end, end);
  open_.push_back(name);
  if (formatting) add_formatting(name, std::move(attributes));
  if (one_of(kMarkers, name)) formatting_.push_back(Formatting{});
}

void NestingScan::end_tag() {
  const std::string name = read_name(pos_ + 2);
  copy_tag(pos_ + 2 + name.size(), tag_end(pos_ + 2));
  if (!one_of(kFormatting, name)) {
    if (const auto index = reachable(name)) pop_to(*index);
    return;
  }
  // The parser's adoption of a formatting element may leave the elements
  // opened inside it open, so only a formatting element closed right where
  // it stands leaves the scan's stack.
  const bool hidden =
      std::find(open_.begin(), open_.end(), name) != open_.end() && !reachable(name).has_value();
  if (!hidden) remove_formatting(name);
  if (!open_.empty() && open_.back() == name) open_.pop_back();
}

std::size_t NestingScan::raw_text_end(const std::string& name, std::size_t from) const {
  if (name == "plaintext") return in_.size();
  for (std::size_t i = from; i + 1 < in_.size(); ++i) {
    if (in_[i] != '<' || in_[i + 1] != '/') continue;
    if (read_name(i + 2) == name) return i;
  }
  return in_.size();
}

void NestingScan::raw_text(const std::string& name) {
  copy_until(raw_text_end(name, pos_));
}

// Nothing inside the head reaches the parser, so the open elements and the
// formatting list stay as they were before it.
void NestingScan::skip_head() {
  std::size_t i = pos_;
  while (i < in_.size()) {
    const std::size_t lt = in_.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= in_.size()) break;
    const std::string_view rest = in_.substr(lt);
    if (rest.starts_with("<!--")) {
      const std::size_t close = in_.find("-->", lt + 4);
      i = close == std::string_view::npos ? in_.size() : close + 3;
    } else if (rest[1] == '/' && read_name(lt + 2) == "head") {
      pos_ = tag_end(lt + 2);
      return;
    } else if (is_alpha(rest[1])) {
      const std::string name = read_name(lt + 1);
      i = tag_end(lt + 1);
      if (one_of(kRawText, name)) i = raw_text_end(name, i);
    } else {
      i = lt + 1;
    }
  }
  pos_ = in_.size();
}

std::string NestingScan::run() {
  while (pos_ < in_.size()) {
    const std::size_t lt = in_.find('<', pos_);
    if (lt == std::string_view::npos || lt + 1 >= in_.size()) {
      copy_until(in_.size());
      break;
    }
    copy_until(lt);
    const std::string_view rest = in_.substr(pos_);
    if (rest.starts_with("<!--")) {
      const std::size_t close = in_.find("-->", pos_ + 4);
      copy_until(close == std::string_view::npos ? in_.size() : close + 3);
    } else if (rest[1] == '!' || rest[1] == '?') {
      const std::size_t close = in_.find('>', pos_);
      copy_until(close == std::string_view::npos ? in_.size() : close + 1);
    } else if (rest[1] == '/' && rest.size() > 2 && is_alpha(rest[2])) {
      end_tag();
    } else if (is_alpha(rest[1])) {
      start_tag();
    } else {
      copy_until(pos_ + 1);
    }
  }
  return std::move(out_);
}

}  // namespace

std::string cap_tags(std::string_view html) {
  return NestingScan(html, HeadTags::parsed).run();
}

std::string cap_tags(std::string_view html, HeadTags head) {
  return NestingScan(html, head).run();
}

void GumboOutputDeleter::operator()(GumboOutput* output) const {
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

vorlane_model::error::Result<ParsedFragment> ParsedFragment::parse(std::string_view html,
                                                                   const char* failure_message,
                                                                   HeadTags head) {
  auto capped = std::make_unique<std::string>(cap_tags(html, head));
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  // The parser's error list is of no use here and would grow with the input.
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, capped->data(), capped->size());
  if (output == nullptr || output->root == nullptr) {
    if (output != nullptr) gumbo_destroy_output(&options, output);
    return vorlane_model::error::fail("invalid_article_html", failure_message);
  }
  return ParsedFragment(std::move(capped),
                        std::unique_ptr<GumboOutput, GumboOutputDeleter>(output));
}

std::string_view html_tag_name(const GumboNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return {};
  const GumboElement& element = node->v.element;
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return {};
  if (element.tag == GUMBO_TAG_UNKNOWN) return "-unknown";
  return gumbo_normalized_tagname(element.tag);
}

const char* attribute(const GumboNode* node, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&node->v.element.attributes, name);
  return found == nullptr ? nullptr : found->value;
}

}  // namespace vorlane_host::html
