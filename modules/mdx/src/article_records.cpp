#include "vorlane_mdx_import/article_records.hpp"

#include "quillet/core/iter.hpp"
#include "vorlane_mdx_import/article_scan.hpp"
#include "vorlane_mdx_import/card_text.hpp"
#include "vorlane_mdx_import/mdx_error.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_mdx_import {

using vorlane_model::entry::Headword;
using vorlane_model::entry::HeadwordKind;
using vorlane_model::entry::ImportedEntry;
using vorlane_model::error::Result;
using vorlane_module_contracts::import::ImportRecordV1;

namespace {

// Entry progress rides on every this many articles and on the last.
constexpr std::uint64_t kProgressEvery = 1000;

Headword headword(std::string text, HeadwordKind kind) {
  std::string search_form = vorlane_model::entry::normalize_text(text);
  return {std::move(text), std::move(search_form), kind};
}

}  // namespace

Result<ImportedEntry> card_article(std::uint64_t ordinal, std::string key, std::string text,
                                   const LinkTable& links, ImportContext& context) {
  ImportedEntry entry;
  entry.source_id = std::to_string(ordinal);
  entry.source_name = context.source_name();
  entry.source_line = ordinal + 1;
  entry.raw_headwords = {key};
  entry.headwords.push_back(headword(key, HeadwordKind::primary));
  for (const auto& alias : links.aliases(ordinal)) {
    if (alias != key && !vorlane_model::entry::normalize_text(alias).empty()) {
      entry.headwords.push_back(headword(alias, HeadwordKind::alternate));
    }
  }
  entry.display_headword = std::move(key);
  entry.source_fingerprint = vorlane_model::crypto::sha256_hex(text);
  auto scan = scan_article(text);
  if (scan) {
    if (!scan->text.empty()) entry.zones.push_back({{}, std::move(scan->text), std::nullopt});
    entry.links = std::move(scan->links);
    entry.resource_keys = std::move(scan->resource_keys);
    context.count_unshown_style_sources(scan->inline_style_pictures);
  } else {
    VORLANE_TRY(context.warn("mdx_html_unparsed", "HTML статьи не разобран", ordinal + 1));
  }
  entry.html = std::move(text);
  return entry;
}

Result<std::uint64_t> deliver_articles(const quillet::mdx::MdxFile& mdx, const LinkTable& links,
                                       ImportContext& context) {
  const std::uint64_t total = mdx.file().key_count();
  std::uint64_t delivered = 0;
  quillet::core::iter::RecordIter records(mdx.file());
  while (auto record = records.next()) {
    if (!*record) return std::unexpected(mdx_error(record->error(), context.source_name()));
    VORLANE_TRY(context.output().check_cancel());
    const auto& descriptor = **record;
    if (links.is_link(descriptor.ordinal)) continue;
    std::string key = without_nuls(descriptor.key);
    if (vorlane_model::entry::normalize_text(key).empty()) {
      VORLANE_TRY(context.warn("mdx_headword_empty", "Статья без заголовка пропущена",
                               descriptor.ordinal + 1));
      continue;
    }
    VORLANE_ASSIGN_OR_RETURN(auto text, read_card(mdx, descriptor, context));
    if (!text) continue;
    VORLANE_ASSIGN_OR_RETURN(auto entry, card_article(descriptor.ordinal, std::move(key),
                                                      std::move(*text), links, context));
    ImportRecordV1::Entry article{std::move(entry), std::nullopt};
    ++delivered;
    if (delivered % kProgressEvery == 0 || descriptor.ordinal + 1 == total) {
      article.package_progress = {descriptor.ordinal + 1, total,
                                  vorlane_model::jobs::JobUnit::entries};
    }
    VORLANE_TRY(context.output().add({std::move(article)}));
  }
  return delivered;
}

}  // namespace vorlane_mdx_import
