/*
 * Turns the markup of a card body into HTML and, in the same pass, collects the plain text zones,
 * links and resource keys that go with it. One Renderer takes the lines in order: each line
 * becomes one div, and `markup` consumes it piece by piece, handing bracketed tags to `tag`.
 * Visible text mostly goes through `text`, which feeds both the HTML and the current zone, while
 * tags are written to the HTML alone. The list of open tags is shared by all lines, so formatting
 * can run on from one line to the next.
 */
#include "vorlane_dsl/body_markup.hpp"

#include <algorithm>

#include "dsl_tag.hpp"
#include "tag_table.hpp"
#include "vorlane_model/text/markup_escape.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_dsl {

namespace {

using vorlane_model::entry::EntryLink;
using vorlane_model::entry::EntryZone;
using vorlane_model::entry::LinkKind;
using vorlane_model::entry::ZoneKind;

// Judges by the ASCII-lowercased part after the last dot: "a.b.PNG" is a picture, while a name
// without a dot is not. In `media` this decides between an image and a sound link.
bool picture(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const std::string_view known :
       {"png", "jpg", "jpeg", "gif", "bmp", "webp", "ico", "tif", "tiff", "svg"}) {
    if (extension == known) return true;
  }
  return false;
}

bool web_address(std::string_view text) {
  const auto url = vorlane_model::url::parse(text);
  return url && (url->scheme == "http" || url->scheme == "https");
}

// The parameters are kept with the tag because its start tag is written again on later lines and
// after a misnested close.
struct OpenTag {
  const InlineTag* tag;
  std::string params;
};

class Renderer {
 public:
  Renderer(std::string_view headword, const ResourceLookup* resources)
      : headword_(headword), resources_(resources) {}

  void line(std::string_view text);
  RenderedBody finish() { return std::move(out_); }

 private:
  void text(std::string_view piece);
  void markup(std::string_view text, std::size_t& at);
  void tag(std::string_view text, const DslTag& tag, std::size_t& at);
  void close(std::string_view name);
  void content_tag(const DslTag& tag, std::string_view content);
  void entry_link(std::string target, std::string label, std::optional<std::string> dictionary);
  void web_link(std::string target, std::string label);
  void media(std::string name);
  void zone_text(std::string_view piece);
  void flush_zone();
  [[nodiscard]] std::optional<std::pair<ZoneKind, std::optional<std::string>>> zone() const;

  std::string_view headword_;
  const ResourceLookup* resources_;
  RenderedBody out_;
  std::vector<OpenTag> open_;
  std::optional<EntryZone> zone_;
};

// Walks from the innermost open tag outwards, and the first one that is unindexed or has a zone
// decides. A zone tag inside an unindexed tag therefore still yields its zone, while the reverse
// nesting yields none. With neither open, the text counts as definition without a source tag.
std::optional<std::pair<ZoneKind, std::optional<std::string>>> Renderer::zone() const {
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (!it->tag->indexed) return std::nullopt;
    if (it->tag->zone) return std::pair{*it->tag->zone, std::optional<std::string>(it->tag->name)};
  }
  return std::pair{ZoneKind::definition, std::optional<std::string>()};
}

// Trims blanks and tabs at both ends and drops a zone that holds nothing else.
void Renderer::flush_zone() {
  if (!zone_) return;
  auto& text = zone_->text;
  const std::size_t first = text.find_first_not_of(" \t");
  if (first != std::string::npos) {
    text.erase(0, first);
    text.erase(text.find_last_not_of(" \t") + 1);
    out_.zones.push_back(std::move(*zone_));
  }
  zone_.reset();
}

void Renderer::zone_text(std::string_view piece) {
  const auto wanted = zone();
  // Unindexed text is skipped without ending the current zone, so the indexed text on both sides
  // of it joins into one zone if its kind and tag are unchanged.
  if (!wanted) return;
  if (zone_ && (zone_->kind != wanted->first || zone_->source_tag != wanted->second)) flush_zone();
  if (!zone_) zone_ = EntryZone{wanted->first, {}, wanted->second};
  zone_->text += piece;
}

void Renderer::text(std::string_view piece) {
  append_escaped_html(out_.html, piece);
  zone_text(piece);
}

void Renderer::line(std::string_view text) {
  std::size_t at = 0;
  int indent = 0;
  // An indent tag is honoured here only at the very start of the line. If it gives no level, `at`
  // stays 0 and the tag goes through the ordinary path.
  if (text.starts_with("[m")) {
    if (auto first = read_tag(text, 0); first && !first->closing) {
      if (auto level = indent_of(first->name)) {
        indent = *level;
        at = first->end;
      }
    }
  }
  out_.html += indent > 0 ? "<div class=\"dsl-indent dsl-indent-" + std::to_string(indent) + "\">"
                          : std::string("<div>");
  for (const auto& open : open_) out_.html += start_tag(*open.tag, open.params);
  while (at < text.size()) markup(text, at);
  // Closes the HTML elements but leaves `open_` as it is, so each div is balanced and the next
  // line can open the same tags again.
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) out_.html += it->tag->close;
  out_.html += "</div>";
  flush_zone();
}

// Needs `at` inside the text. Each branch moves it forward, which is what ends the loop in `line`.
// A backslash that is the last byte has nothing to escape and is shown as itself.
void Renderer::markup(std::string_view text, std::size_t& at) {
  const char c = text[at];
  if (c == '\\' && at + 1 < text.size()) {
    this->text(text.substr(at + 1, 1));
    at += 2;
  } else if (c == '~') {
    this->text(headword_);
    ++at;
  } else if (text.substr(at, 2) == "<<") {
    const std::size_t end = text.find(">>", at + 2);
    if (end == std::string_view::npos) {
      this->text("<<");
      at += 2;
      return;
    }
    const std::string target = plain_text(text.substr(at + 2, end - at - 2), headword_);
    entry_link(target, target, std::nullopt);
    at = end + 2;
  } else if (c == '[') {
    auto found = read_tag(text, at);
    if (!found) {
      this->text("[");
      ++at;
      return;
    }
    // Set before the call because `tag` may move `at` further, past the content and closing tag of
    // a link or media tag.
    at = found->end;
    tag(text, *found, at);
  } else {
    // A run of plain bytes up to the next character that means something.
    const std::size_t end = text.find_first_of("\\~<[", at + 1);
    this->text(text.substr(at, end == std::string_view::npos ? end : end - at));
    at = end == std::string_view::npos ? text.size() : end;
  }
}

void Renderer::tag(std::string_view text, const DslTag& found, std::size_t& at) {
  if (found.closing) {
    close(found.name);
    return;
  }
  // These tags need their whole content at once, so it is cut out here instead of being rendered
  // piecewise. Without a closing tag the rest of the line is the content.
  if (found.name == "s" || found.name == "ref" || found.name == "url") {
    const std::size_t end = find_closing(text, at, found.name);
    const std::string_view content =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : read_tag(text, end)->end;
    content_tag(found, content);
    return;
  }
  // An opening tag missing from the table is dropped, while the text after it is still rendered.
  if (const InlineTag* known = inline_tag(found.name)) {
    out_.html += start_tag(*known, found.params);
    open_.push_back({known, found.params});
  }
}

// Keeps the HTML nested when the source is not. For "[b][i]x[/b]y", closing b ends i, then b, and
// starts i again before "y".
void Renderer::close(std::string_view name) {
  const auto it = std::find_if(open_.rbegin(), open_.rend(),
                               [&](const OpenTag& open) { return open.tag->name == name; });
  if (it == open_.rend()) return;  // nothing of that name is open
  // Converts the reverse position to a forward index: with b and i open and b matched, the
  // distance to rend is 1, giving index 0.
  const std::size_t index = static_cast<std::size_t>(open_.rend() - it) - 1;
  for (std::size_t i = open_.size(); i-- > index;) out_.html += open_[i].tag->close;
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
  // The tags that were inside it stay open.
  for (std::size_t i = index; i < open_.size(); ++i)
    out_.html += start_tag(*open_[i].tag, open_[i].params);
}

void Renderer::content_tag(const DslTag& found, std::string_view content) {
  std::string label = plain_text(content, headword_);
  if (found.name == "s") {
    media(std::move(label));
  } else if (found.name == "ref") {
    auto target = tag_parameter(found.params, "target");
    std::string goal = target ? unescaped(*target) : label;
    entry_link(std::move(goal), std::move(label), tag_parameter(found.params, "dict"));
  } else {
    auto target = tag_parameter(found.params, "target");
    std::string goal = target ? unescaped(*target) : label;
    web_link(std::move(goal), std::move(label));
  }
}

void Renderer::entry_link(std::string target, std::string label,
                          std::optional<std::string> dictionary) {
  // With no target there is nothing to link to, so the label remains as ordinary text.
  if (target.empty()) {
    text(label);
    return;
  }
  out_.html += "<a href=\"entry://" + percent_encoded(target) + "\"";
  if (dictionary && !dictionary->empty()) {
    out_.html += " data-dsl-dictionary=\"";
    append_escaped_html(out_.html, *dictionary);
    out_.html += "\"";
  } else {
    // An empty dictionary name is treated as absent, so the recorded link agrees with the HTML,
    // which then has no dictionary attribute.
    dictionary.reset();
  }
  out_.html += ">";
  text(label.empty() ? target : label);
  out_.html += "</a>";
  out_.links.push_back({"l" + std::to_string(out_.links.size() + 1), LinkKind::entry,
                        std::move(target), std::move(dictionary), std::move(label)});
}

void Renderer::web_link(std::string target, std::string label) {
  if (!web_address(target)) {
    text(label);
    return;
  }
  out_.html += "<a href=\"";
  append_escaped_html(out_.html, target);
  out_.html += "\">";
  text(label.empty() ? target : label);
  out_.html += "</a>";
  // Ids are numbered in one sequence with the entry links: a web link after two entry links is
  // "l3".
  out_.links.push_back({"l" + std::to_string(out_.links.size() + 1), LinkKind::external,
                        std::move(target), std::nullopt, std::move(label)});
}

void Renderer::media(std::string name) {
  const auto key = resources_ == nullptr ? std::nullopt : resources_->resolve(name);
  // The missing file's name is written straight to the HTML, bypassing `text`, so it is shown but
  // stays out of the zones.
  if (!key) {
    out_.html += "<span class=\"dsl-missing-resource\">";
    append_escaped_html(out_.html, name);
    out_.html += "</span>";
    return;
  }
  if (picture(*key)) {
    out_.html += "<img class=\"dsl-image\" src=\"" + percent_encoded(*key) + "\" alt=\"\">";
  } else {
    out_.html +=
        "<a class=\"dsl-sound\" href=\"sound://" + percent_encoded(*key) + "\">\xE2\x96\xB6</a>";
  }
  // A file used several times in the body is listed once, in order of first use.
  if (std::ranges::find(out_.resource_keys, *key) == out_.resource_keys.end())
    out_.resource_keys.push_back(*key);
}

}  // namespace

std::string plain_text(std::string_view markup, std::string_view headword) {
  std::string out;
  for (std::size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    if (c == '\\' && i + 1 < markup.size()) {
      out.push_back(markup[++i]);
    } else if (c == '~') {
      out += headword;
    } else if (c == '[') {
      auto found = read_tag(markup, i);
      if (found) {
        // One short of the tag's end, because the loop's own increment makes the last step.
        i = found->end - 1;
      } else {
        out.push_back(c);
      }
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void append_escaped_html(std::string& out, std::string_view text) {
  vorlane_model::text::append_escaped_markup(out, text);
}

// Works on UTF-8 bytes and keeps slashes, so "a b/é" becomes "a%20b/%C3%A9".
std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Made unsigned so that bytes from 0x80 up cannot turn into negative indexes into kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~' || byte == '/';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

RenderedBody render_body(std::span<const CardLine> lines, std::string_view headword,
                         const ResourceLookup* resources) {
  Renderer renderer(headword, resources);
  for (const auto& line : lines) renderer.line(line.text);
  return renderer.finish();
}

}  // namespace vorlane_dsl
