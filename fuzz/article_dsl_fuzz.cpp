// The conversion of article HTML into DSL card text. The first byte picks
// which archive names exist, the rest is the article's HTML. Whatever the
// markup, the output is UTF-8, every DSL tag it holds is one the conversion
// makes and they nest, and no bracket, brace or backslash of the article's
// text stands unescaped: DSL reads the article's own text as text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "vorlane_desktop/dsl_export/article_dsl.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace {

using vorlane_desktop::dsl_export::ArchiveNames;

constexpr std::string_view kTags[] = {"b",   "i",  "u",   "-", "sub", "sup", "p",
                                      "trn", "ex", "com", "t", "ref", "url", "s"};

bool known(std::string_view name) {
  for (const auto tag : kTags) {
    if (tag == name) return true;
  }
  return false;
}

// The end of the tag that starts at `open` (its "]"), skipping quoted
// parameter values with their backslash escapes; npos when it has none.
std::size_t tag_end(std::string_view text, std::size_t open) {
  bool in_quotes = false;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (in_quotes && text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && text[i] == ']') {
      return i;
    } else if (!in_quotes && (text[i] == '[' || text[i] == '\n')) {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// Tags balance and only escaped special characters stand outside them.
bool well_formed(std::string_view text) {
  std::vector<std::string_view> open_tags;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (++i >= text.size()) return false;
      continue;
    }
    if (std::string_view("#()<>@]{}~").find(c) != std::string_view::npos) return false;
    if (c != '[') continue;
    const std::size_t end = tag_end(text, i);
    if (end == std::string_view::npos) return false;
    std::string_view tag = text.substr(i + 1, end - i - 1);
    i = end;
    if (tag.starts_with('/')) {
      if (open_tags.empty() || open_tags.back() != tag.substr(1)) return false;
      open_tags.pop_back();
      continue;
    }
    const std::string_view name = tag.substr(0, tag.find(' '));
    if (!known(name)) return false;
    open_tags.push_back(name);
  }
  return open_tags.empty();
}

const ArchiveNames& names(std::uint8_t pick) {
  static const std::vector<std::string> list = {"a.png", "img/pic.png", "IMG/PIC.png",
                                                "snd/a [1].wav", "x(y).png"};
  static const ArchiveNames none;
  static const ArchiveNames all(list);
  return (pick & 1) != 0 ? all : none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
  auto out = vorlane_desktop::dsl_export::article_dsl(html, names(data[0]));
  if (!out) {
    VORLANE_FUZZ_CHECK(out.error().code == "invalid_article_html");
    return 0;
  }
  VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(*out));
  if (!well_formed(*out)) std::fprintf(stderr, "ill-formed output: %s\n", out->c_str());
  VORLANE_FUZZ_CHECK(well_formed(*out));
  return 0;
}
