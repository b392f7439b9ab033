#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/entry/imported_entry.hpp"

namespace vorlane_mdict_export {

// The keys an article is found under in an MDX: the main key holds the
// article, every other headword becomes a "@@@LINK=" record pointing at it.
struct ArticleKeys {
  std::string main;
  std::vector<std::string> alternates;  // distinct, in headword order, none equal to `main`
};

// The main key is the first primary headword, else the display headword,
// else the first headword or raw headword that is not empty; an article with
// none has no keys. Alternates are the other headword texts.
[[nodiscard]] std::optional<ArticleKeys> article_keys(
    const vorlane_model::entry::ImportedEntry& entry);

// The record of an alternate key: "@@@LINK=" and the main key.
[[nodiscard]] std::string link_record(const std::string& main);

}  // namespace vorlane_mdict_export
