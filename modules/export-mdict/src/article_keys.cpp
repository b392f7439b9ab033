/*
 * Chooses the keys an article is filed under: one main key, plus alternates that only redirect to
 * it through link records. The main key is settled first, because the alternates are the headwords
 * that differ from it.
 */
#include "vorlane_mdict_export/article_keys.hpp"

#include <algorithm>

namespace vorlane_mdict_export {
namespace {

using vorlane_model::entry::HeadwordKind;
using vorlane_model::entry::ImportedEntry;

// Later loops are fallbacks: an empty primary is passed over, and raw headwords count only when
// nothing else has text.
std::optional<std::string> main_key(const ImportedEntry& entry) {
  for (const auto& headword : entry.headwords) {
    if (headword.kind == HeadwordKind::primary && !headword.text.empty()) return headword.text;
  }
  if (!entry.display_headword.empty()) return entry.display_headword;
  for (const auto& headword : entry.headwords) {
    if (!headword.text.empty()) return headword.text;
  }
  for (const auto& raw : entry.raw_headwords) {
    if (!raw.empty()) return raw;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ArticleKeys> article_keys(const ImportedEntry& entry) {
  auto main = main_key(entry);
  if (!main) return std::nullopt;
  ArticleKeys keys{std::move(*main), {}};
  for (const auto& headword : entry.headwords) {
    const std::string& text = headword.text;
    if (text.empty() || text == keys.main) continue;
    // A linear search keeps first-seen order: b, a, c, a, b with main a gives b, c.
    if (std::ranges::find(keys.alternates, text) != keys.alternates.end()) continue;
    keys.alternates.push_back(text);
  }
  return keys;
}

std::string link_record(const std::string& main) {
  return "@@@LINK=" + main + "\r\n";
}

}  // namespace vorlane_mdict_export
