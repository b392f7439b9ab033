#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorlane_dsl/card_reader.hpp"
#include "vorlane_dsl/resource_lookup.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"

namespace vorlane_dsl {

// The articles of one card: the card itself first, then one child article
// per "@" subentry (its headword line "@ headword", where "~" is the card's
// headword, its body the lines up to a lone "@" or the next subentry). A card
// past the card limit, or whose article would be too large, gives a
// diagnostic instead; so does a card without a usable headword.
struct CardArticles {
  std::vector<vorlane_model::entry::ImportedEntry> entries;
  std::vector<vorlane_model::import::ImportDiagnostic> diagnostics;
};

// `ordinal` numbers the card from 1 and becomes its source id.
[[nodiscard]] CardArticles card_articles(const RawCard& card, std::uint64_t ordinal,
                                         const std::string& source_name,
                                         const ResourceLookup* resources);

}  // namespace vorlane_dsl
