/*
 * Turns one raw card into the entries to import, with diagnostics for what had to be skipped.
 * card_articles splits the card into its own part and its "@" subentries, then part_article builds
 * an entry from each part: headword forms first, then the rendered body, then ids and a
 * fingerprint. The card's own part has to come first, because its first headword replaces "~" in
 * the headword lines of the subentries and its ordinal becomes their parent id. If that first part
 * is rejected, the subentries go with it.
 */
#include "vorlane_dsl/card_entries.hpp"

#include <variant>

#include "vorlane_dsl/body_markup.hpp"
#include "vorlane_dsl/headword_forms.hpp"
#include "vorlane_dsl/read_limits.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/entry/normalize_text.hpp"

namespace vorlane_dsl {

namespace {

using vorlane_model::entry::Headword;
using vorlane_model::entry::HeadwordKind;
using vorlane_model::entry::ImportedEntry;
using vorlane_model::import::ImportDiagnostic;

// One article's share of a card: its headword lines and body lines.
struct Part {
  std::vector<CardLine> headwords;
  std::vector<CardLine> body;
};

bool subentry_start(std::string_view text) {
  return text.starts_with('@');
}

// The card's own part and its subentries, in order.
std::vector<Part> parts_of(const RawCard& card) {
  // Part 0 is the card itself and exists from the start, so parts[0] can be read even when the
  // card has no lines.
  std::vector<Part> parts(1);
  parts[0].headwords = card.headwords;
  bool in_subentry = false;
  for (const auto& line : card.body) {
    // The card's own part counts in parts.size(), so exactly kMaxSubentries subentries fit. Beyond
    // that an "@" line is kept as body text of the part being filled.
    if (subentry_start(line.text) && parts.size() <= kMaxSubentries) {
      std::string rest(line.text.substr(1));
      rest.erase(0, rest.find_first_not_of(" \t"));
      // A bare "@" ends the subentry, and the lines after it go back to the card's own body. After
      // "@ foo" they belong to foo.
      in_subentry = !rest.empty();
      if (in_subentry) parts.push_back({{{std::move(rest), line.number}}, {}});
      continue;
    }
    (in_subentry ? parts.back() : parts[0]).body.push_back(line);
  }
  return parts;
}

// Hashes the lines as they were read, before rendering, so the result does not depend on resources
// or on the parent headword. The tab keeps body lines apart from headwords: headword a with body b
// gives "a\n\tb\n", while two headwords a and b give "a\nb\n".
std::string fingerprint(const Part& part) {
  std::string text;
  for (const auto& line : part.headwords) text += line.text + "\n";
  for (const auto& line : part.body) text += "\t" + line.text + "\n";
  return vorlane_model::crypto::sha256_hex(text);
}

// The first form found becomes the primary headword and later ones are alternates. A form already
// known from an earlier line is dropped, so the texts in entry.headwords are unique. The display
// headword comes from the first line that has a non-empty one.
void add_headwords(ImportedEntry& entry, const Part& part, std::string_view tilde) {
  for (const auto& line : part.headwords) {
    entry.raw_headwords.push_back(line.text);
    const auto forms = headword_forms(line.text, tilde);
    if (entry.display_headword.empty()) entry.display_headword = forms.display;
    for (const auto& form : forms.forms) {
      bool seen = false;
      for (const auto& known : entry.headwords) seen = seen || known.text == form;
      if (seen) continue;
      const auto kind = entry.headwords.empty() ? HeadwordKind::primary : HeadwordKind::alternate;
      entry.headwords.push_back({form, vorlane_model::entry::normalize_text(form), kind});
    }
  }
}

// Escapes the display headword but inserts body as it is, so body must already be HTML, as
// render_body returns it.
std::string article_html(const std::string& display, const std::string& body) {
  std::string html = "<article class=\"dsl-article\"><div class=\"dsl-headword\">";
  append_escaped_html(html, display);
  html += "</div><div class=\"dsl-body\">" + body + "</div></article>";
  return html;
}

ImportDiagnostic diagnostic(std::string code, std::string message, const std::string& source,
                            std::uint64_t line) {
  return {std::move(code), std::move(message), source, line};
}

ImportDiagnostic too_large(const std::string& source, std::uint64_t line) {
  return diagnostic("dsl_card_too_large", "Карточка DSL слишком велика и пропущена", source, line);
}

// Where one part of a card stands in it, and what it needs from the card.
struct PartPlace {
  std::uint64_t ordinal;
  std::size_t index;  // 0: the card itself, then its subentries
  // Held by reference, like the view below it, so a PartPlace must not outlive the strings it was
  // made from.
  const std::string& source_name;
  std::string_view parent_headword;
  const ResourceLookup* resources;
};

// The article of one part, or the diagnostic that replaces it.
std::variant<ImportedEntry, ImportDiagnostic> part_article(const Part& part, std::uint64_t line,
                                                           const PartPlace& place) {
  ImportedEntry entry;
  // The card itself has no parent, so it passes an empty tilde and a "~" in its headwords stays a
  // plain character.
  add_headwords(entry, part, place.index == 0 ? std::string_view() : place.parent_headword);
  // A line such as "{abc}", with nothing but unsorted text, yields no form. The check also guards
  // the use of headwords[0] below.
  if (entry.headwords.empty()) {
    return diagnostic("dsl_card_without_headword", "Карточка DSL без заголовка пропущена",
                      place.source_name, line);
  }
  auto body = render_body(part.body, entry.headwords[0].text, place.resources);
  entry.html = article_html(entry.display_headword, body.html);
  // Measured after rendering, since escaping and markup can make the article longer than the
  // card's text.
  if (entry.html.size() > kMaxArticleHtmlBytes) return too_large(place.source_name, line);
  const std::string card_id = std::to_string(place.ordinal);
  // Ordinal 7 gives "7" for the card and "7.2" for its second subentry. The index counts skipped
  // subentries too, so the ids of the others do not shift.
  entry.source_id = place.index == 0 ? card_id : card_id + "." + std::to_string(place.index);
  if (place.index > 0) entry.parent_source_id = card_id;
  entry.source_name = place.source_name;
  entry.source_line = line;
  entry.zones = std::move(body.zones);
  entry.links = std::move(body.links);
  entry.resource_keys = std::move(body.resource_keys);
  entry.source_fingerprint = fingerprint(part);
  return entry;
}

}  // namespace

CardArticles card_articles(const RawCard& card, std::uint64_t ordinal,
                           const std::string& source_name, const ResourceLookup* resources) {
  CardArticles result;
  // CardReader drops the lines of an oversized card, so there is nothing to split and just its
  // first line number is reported.
  if (card.oversized) {
    result.diagnostics.push_back(too_large(source_name, card.first_line));
    return result;
  }
  const auto parts = parts_of(card);
  std::string parent_headword;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& part = parts[i];
    const std::uint64_t line = part.headwords.empty() ? card.first_line : part.headwords[0].number;
    // parent_headword is still empty while the card's own part is built, and is set before the
    // first subentry needs it.
    auto article = part_article(part, line, {ordinal, i, source_name, parent_headword, resources});
    if (auto* skipped = std::get_if<ImportDiagnostic>(&article)) {
      result.diagnostics.push_back(std::move(*skipped));
      if (i == 0) return result;  // no subentry without its card
      continue;
    }
    auto& entry = std::get<ImportedEntry>(article);
    if (i == 0) parent_headword = entry.headwords[0].text;
    result.entries.push_back(std::move(entry));
  }
  return result;
}

}  // namespace vorlane_dsl
