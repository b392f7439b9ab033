#pragma once

#include <cstdint>
#include <string>

#include "quillet/mdx/mdx_file.hpp"
#include "vorlane_mdx_import/import_context.hpp"
#include "vorlane_mdx_import/link_table.hpp"
#include "vorlane_model/entry/imported_entry.hpp"

namespace vorlane_mdx_import {

// The article of one card: its key as the primary headword (and the only
// raw headword), the keys that link to it as alternates, the markup as it
// stands, its visible text as one definition zone, and the links and
// resource keys the scan found. Duplicate keys stay separate articles: the
// source id is the card's ordinal and the fingerprint the SHA-256 of its
// text.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::entry::ImportedEntry> card_article(
    std::uint64_t ordinal, std::string key, std::string text, const LinkTable& links,
    ImportContext& context);

// Every card that is not a "@@@LINK=" record, in key order, to the output;
// the number of articles delivered. Cards without a usable key, unreadable
// or oversized cards are warnings.
[[nodiscard]] vorlane_model::error::Result<std::uint64_t> deliver_articles(
    const quillet::mdx::MdxFile& mdx, const LinkTable& links, ImportContext& context);

}  // namespace vorlane_mdx_import
