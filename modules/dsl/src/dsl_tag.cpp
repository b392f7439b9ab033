/*
 * Reads the bracket syntax of card text: tags, their parameters and backslash escapes. read_tag
 * reports where a tag ends, and find_closing relies on it to check the "[/" places it meets.
 * Positions are byte offsets into the text passed in, and text that forms no tag gives nullopt or
 * npos instead of an error.
 */
#include "dsl_tag.hpp"

#include "dsl_names.hpp"

namespace vorlane_dsl {

namespace {

// The value that begins at `at` (after the "="), and where it ends.
std::string value_at(std::string_view params, std::size_t at) {
  std::string value;
  if (at < params.size() && params[at] == '"') {
    // Without a closing quote the value runs to the end of params.
    for (std::size_t i = at + 1; i < params.size() && params[i] != '"'; ++i) {
      if (params[i] == '\\' && i + 1 < params.size()) ++i;
      value.push_back(params[i]);
    }
    return value;
  }
  // at may equal params.size(), as for "id=", which gives an empty value.
  const std::size_t end = params.find_first_of(" \t", at);
  return std::string(params.substr(at, end == std::string_view::npos ? end : end - at));
}

}  // namespace

std::optional<DslTag> read_tag(std::string_view text, std::size_t open) {
  bool quoted = false;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes a backslash hides the next character, so \" does not end the value. Outside
    // quotes it has no special meaning here.
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ']' && !quoted) {
      std::string_view inner = trim_blanks(text.substr(open + 1, i - open - 1));
      DslTag tag;
      // For "[lang id=1]x" this is 11, the index of x, with the name "lang" and the params "id=1".
      tag.end = i + 1;
      if (inner.starts_with('/')) {
        tag.closing = true;
        inner.remove_prefix(1);
      }
      const std::size_t space = inner.find_first_of(" \t");
      tag.name = std::string(trim_blanks(inner.substr(0, space)));
      if (space != std::string_view::npos)
        tag.params = std::string(trim_blanks(inner.substr(space)));
      return tag;
    } else if (c == '[' && !quoted) {
      return std::nullopt;  // a bracket of its own: the first one was text
    }
  }
  return std::nullopt;
}

std::optional<std::string> tag_parameter(std::string_view params, std::string_view key) {
  std::size_t at = 0;
  while ((at = params.find(key, at)) != std::string_view::npos) {
    // The key must begin a parameter. In "xid=1 id=2" the hit for "id" at 1 is passed over, and
    // the one at 6 gives "2".
    const bool starts = at == 0 || params[at - 1] == ' ' || params[at - 1] == '\t';
    const std::size_t equals = at + key.size();
    if (starts && equals < params.size() && params[equals] == '=') {
      return value_at(params, equals + 1);
    }
    // Moves on by the length of the key, so key must not be empty or the search would stay in
    // place.
    at = equals;
  }
  return std::nullopt;
}

std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A single backslash at the very end has nothing to escape and is kept.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  return out;
}

// Compares names exactly and does not count nesting: the first closing tag with this name wins,
// even if another tag of the same name was opened in between.
std::size_t find_closing(std::string_view text, std::size_t from, std::string_view name) {
  for (std::size_t at = text.find("[/", from); at != std::string_view::npos;
       at = text.find("[/", at + 1)) {
    if (at > 0 && text[at - 1] == '\\') continue;
    auto tag = read_tag(text, at);
    if (tag && tag->closing && tag->name == name) return at;
  }
  return std::string_view::npos;
}

}  // namespace vorlane_dsl
