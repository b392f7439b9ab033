/*
 * Builds the text of a DSL dictionary: header lines from the metadata, and a card from each entry
 * it is given. A card is its headwords on unindented lines, followed by body lines that begin with
 * a blank, which is how DSL tells the two apart. Blank header values are left out, while a card
 * without a usable headword is an error.
 */
#include "dsl_export/dsl_card.hpp"

#include <algorithm>
#include <vector>

#include "vorlane_desktop/dsl_export/article_dsl.hpp"
#include "vorlane_desktop/dsl_export/dsl_escape.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/text/white_space.hpp"

namespace vorlane_desktop::dsl_export {
namespace {

using vorlane_model::error::Result;
using vorlane_model::text::trim_white_space;

// Stands in for an article without text, so that the headwords are still followed by a body line.
constexpr std::string_view kEmptyBody = " [m1][/m]\n";

void header_line(std::string& out, std::string_view tag, std::string_view value) {
  if (!has_text(value)) return;
  out.append(tag).append(" \"").append(dsl_export::quoted(value)).append("\"\n");
}

std::string body_lines(std::string_view text) {
  std::string out;
  for (std::size_t from = 0; from <= text.size();) {
    // The last line may have no newline, so it ends at the text's size; "a\n\n b" becomes " a\n
    // b\n".
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string_view line = trim_white_space(text.substr(from, end - from));
    if (!line.empty()) out.append(" ").append(line).append("\n");
    from = end + 1;
  }
  return out.empty() ? std::string(kEmptyBody) : out;
}

}  // namespace

bool has_text(std::string_view text) {
  return !trim_white_space(text).empty();
}

std::string header_lines(const vorlane_model::entry::DictionaryMetadata& metadata) {
  std::string out;
  header_line(out, "#NAME", metadata.title);
  header_line(out, "#INDEX_LANGUAGE", metadata.index_language);
  header_line(out, "#CONTENTS_LANGUAGE", metadata.contents_language);
  return out;
}

Result<std::string> card(const vorlane_model::entry::ImportedEntry& entry,
                         const ArchiveNames& names) {
  std::string out;
  std::vector<std::string> written;
  for (const auto& headword : entry.headwords) {
    std::string text = vorlane_model::text::collapse_white_space(headword.text);
    // Compared after white space is collapsed and before escaping, so headwords that differ only
    // in spacing give one line, at the first one's place.
    if (text.empty() || std::ranges::find(written, text) != written.end()) continue;
    out.append(dsl_text(text)).append("\n");
    written.push_back(std::move(text));
  }
  if (written.empty()) {
    return vorlane_model::error::fail("invalid_headword", "У статьи нет заголовка для DSL");
  }
  VORLANE_ASSIGN_OR_RETURN(const std::string body, article_dsl(entry.html, names));
  out += body_lines(trim_white_space(body));
  return out;
}

}  // namespace vorlane_desktop::dsl_export
