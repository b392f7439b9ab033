#include "html_tree.hpp"

#include <array>
#include <cstring>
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
bool ends_name(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>';
}

// The scan's view of the document: the names of open elements and how many
// formatting elements of each name are open.
class NestingScan {
 public:
  explicit NestingScan(std::string_view html) : in_(html) { out_.reserve(html.size()); }

  std::string run();

 private:
  std::size_t tag_end(std::size_t from) const;
  std::string read_name(std::size_t from) const;
  void copy_until(std::size_t end) {
    out_.append(in_.substr(pos_, end - pos_));
    pos_ = end;
  }
  void start_tag();
  void end_tag();
  void raw_text(const std::string& name);
  void end_tag_named(const std::string& name);
  bool over_caps(const std::string& name) const;

  std::string_view in_;
  std::size_t pos_ = 0;
  std::string out_;
  std::vector<std::string> open_;
  std::size_t formatting_ = 0;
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

bool NestingScan::over_caps(const std::string& name) const {
  if (open_.size() >= kMaxOpenElements) return true;
  return one_of(kFormatting, name) && formatting_ >= kMaxOpenFormatting;
}

void NestingScan::start_tag() {
  const std::string name = read_name(pos_ + 1);
  const std::size_t end = tag_end(pos_ + 1);
  if (one_of(kRawText, name)) {
    copy_until(end);
    raw_text(name);
    return;
  }
  if (one_of(kVoid, name)) {
    copy_until(end);
    return;
  }
  if (name == "a" || name == "nobr") {
    // A new one closes the open one of the same name.
    end_tag_named(name);
  }
  if (over_caps(name)) {
    pos_ = end;
    return;
  }
  copy_until(end);
  open_.push_back(name);
  if (one_of(kFormatting, name)) ++formatting_;
}

void NestingScan::end_tag() {
  const std::string name = read_name(pos_ + 2);
  copy_until(tag_end(pos_ + 2));
  end_tag_named(name);
}

// Closes the nearest open element of that name with everything above it; an
// end tag that matches nothing open changes nothing.
void NestingScan::end_tag_named(const std::string& name) {
  for (std::size_t i = open_.size(); i > 0; --i) {
    if (open_[i - 1] != name) continue;
    for (std::size_t j = i - 1; j < open_.size(); ++j) {
      if (one_of(kFormatting, open_[j])) --formatting_;
    }
    open_.resize(i - 1);
    return;
  }
}

void NestingScan::raw_text(const std::string& name) {
  if (name == "plaintext") {
    copy_until(in_.size());
    return;
  }
  for (std::size_t i = pos_; i + 1 < in_.size(); ++i) {
    if (in_[i] != '<' || in_[i + 1] != '/') continue;
    if (read_name(i + 2) == name) {
      copy_until(i);
      return;
    }
  }
  copy_until(in_.size());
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

std::string cap_nesting(std::string_view html) {
  return NestingScan(html).run();
}

void GumboOutputDeleter::operator()(GumboOutput* output) const {
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

vorlane_model::error::Result<ParsedFragment> ParsedFragment::parse(std::string_view html,
                                                                   const char* failure_message) {
  auto capped = std::make_unique<std::string>(cap_nesting(html));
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
