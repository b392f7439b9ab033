/*
 * Reduces an English word to its dictionary forms for one part of speech. `build` checks the whole
 * blob once and keeps views into it, so the lookups can index without further checks. `base_forms`
 * then collects candidates from the exception list or, for a word not listed there, from the
 * suffix rules, and keeps those that `is_lemma` confirms. The bytes given to `build` must outlive
 * the lemmatiser.
 */
#include "vorlane_search/morphology/english_lemmatiser.hpp"

#include <algorithm>
#include <array>

#include "blob_format.hpp"
#include "blob_reader.hpp"
#include "embedded_data.hpp"

namespace vorlane_search::morphology {
namespace {

// A word ending in `suffix` has it replaced by `ending`.
struct Rule {
  std::string_view suffix;
  std::string_view ending;
};

// WordNet's detachment rules, in the order morphy tries them. Adverbs have
// only their exception list.
constexpr auto kNounRules = std::to_array<Rule>({{"s", ""},
                                                 {"ses", "s"},
                                                 {"xes", "x"},
                                                 {"zes", "z"},
                                                 {"ches", "ch"},
                                                 {"shes", "sh"},
                                                 {"men", "man"},
                                                 {"ies", "y"}});
// Two rules may share a suffix, since the spelling alone does not tell whether an "e" was dropped:
// "making" gives "make" and "mak", and the lemma table decides.
constexpr auto kVerbRules = std::to_array<Rule>({{"s", ""},
                                                 {"ies", "y"},
                                                 {"es", "e"},
                                                 {"es", ""},
                                                 {"ed", "e"},
                                                 {"ed", ""},
                                                 {"ing", "e"},
                                                 {"ing", ""}});
constexpr auto kAdjectiveRules =
    std::to_array<Rule>({{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}});

std::span<const Rule> rules_of(PartOfSpeech part) {
  switch (part) {
    case PartOfSpeech::noun:
      return kNounRules;
    case PartOfSpeech::verb:
      return kVerbRules;
    case PartOfSpeech::adjective:
      return kAdjectiveRules;
    case PartOfSpeech::adverb:
      return {};
  }
  return {};
}

}  // namespace

// Everything here is a view into the blob. The bases of form i are `bases[first_base[i]]` up to,
// but not including, `bases[first_base[i + 1]]`.
struct EnglishLemmatiser::Tables {
  struct Exceptions {
    blob::StringTable forms;
    blob::U32Array first_base;
    blob::StringTable bases;
  };
  blob::StringTable lemmas;
  // Parallel to `lemmas`: the byte at a lemma's index holds its parts of speech as bits.
  std::span<const std::byte> masks;
  std::array<Exceptions, blob::kPartsOfSpeech> exceptions;
};

vorlane_model::error::Result<EnglishLemmatiser> EnglishLemmatiser::build(
    std::span<const std::byte> data) {
  blob::BlobReader reader(data);
  // A missing integer compares unequal as well, so truncated data fails here too.
  if (reader.u32() != blob::kEnglishMagic || reader.u32() != blob::kFormatVersion) {
    return blob::broken_data();
  }
  auto tables = std::make_shared<Tables>();
  auto lemmas = reader.string_table();
  auto masks = reader.byte_array();
  // Equal sizes let `is_lemma` use a lemma's index on the masks unchecked.
  if (!lemmas || !masks || masks->size() != lemmas->size()) return blob::broken_data();
  tables->lemmas = *lemmas;
  tables->masks = *masks;
  for (auto& list : tables->exceptions) {
    auto forms = reader.string_table();
    auto first_base = reader.u32_array();
    auto bases = reader.string_table();
    if (!forms || !first_base || !bases || first_base->size() != forms->size() + 1) {
      return blob::broken_data();
    }
    // Starting at 0, ending at the number of bases and never falling in between, the ranges cover
    // all bases and none reaches outside the table.
    if ((*first_base)[0] != 0 || (*first_base)[forms->size()] != bases->size()) {
      return blob::broken_data();
    }
    for (std::size_t i = 1; i < first_base->size(); ++i) {
      if ((*first_base)[i] < (*first_base)[i - 1]) return blob::broken_data();
    }
    list = {*forms, *first_base, *bases};
  }
  // Leftover bytes mean the data does not follow this layout, even if each section read well.
  if (!reader.at_end()) return blob::broken_data();
  return EnglishLemmatiser(std::move(tables));
}

vorlane_model::error::Result<EnglishLemmatiser> EnglishLemmatiser::build_embedded() {
  return build(embedded::english_data());
}

bool EnglishLemmatiser::is_lemma(std::string_view word, PartOfSpeech part) const {
  auto index = tables_->lemmas.find(word);
  if (!index) return false;
  auto mask = std::to_integer<unsigned>(tables_->masks[*index]);
  // The enum's value serves as the bit number here and as the list index in `base_forms`, so its
  // order must match the blob's.
  return (mask & (1u << static_cast<unsigned>(part))) != 0;
}

std::vector<std::string> EnglishLemmatiser::base_forms(std::string_view word,
                                                       PartOfSpeech part) const {
  // The word itself goes first, so a word that is already a lemma leads the result.
  std::vector<std::string> candidates{std::string(word)};
  const auto& exceptions = tables_->exceptions[static_cast<std::size_t>(part)];
  // A listed form skips the suffix rules altogether, even if none of its bases turns out to be a
  // lemma.
  if (auto form = exceptions.forms.find(word)) {
    for (auto base = exceptions.first_base[*form]; base < exceptions.first_base[*form + 1];
         ++base) {
      candidates.emplace_back(exceptions.bases[base]);
    }
  } else {
    for (const auto& rule : rules_of(part)) {
      if (!word.ends_with(rule.suffix)) continue;
      auto stem = word.substr(0, word.size() - rule.suffix.size());
      // As a noun without an exception entry, "flies" yields "flie" from the "s" rule and "fly"
      // from the "ies" rule; the check below drops whichever is not a noun lemma.
      candidates.push_back(std::string(stem) + std::string(rule.ending));
    }
  }
  std::vector<std::string> found;
  for (auto& candidate : candidates) {
    if (!is_lemma(candidate, part)) continue;
    // Different routes can give the same candidate; the first one keeps its place.
    if (std::ranges::find(found, candidate) != found.end()) continue;
    found.push_back(std::move(candidate));
  }
  return found;
}

}  // namespace vorlane_search::morphology
