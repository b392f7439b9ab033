// The synthetic library of the search benchmarks: 10 dictionaries (5 with
// Latin headwords drawn from WordNet's lemmas, 5 with generated Cyrillic
// ones) whose article texts follow a 1/rank word frequency. Every dictionary
// is generated from its own seed, so any engine can be fed the very same
// articles, one at a time, without holding the library in memory.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/search/search_request.hpp"

namespace vorlane_bench {

inline constexpr int kDictionaries = 10;

inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "search bench: %s failed\n", what);
  std::abort();
}

inline std::size_t total_articles(std::size_t fallback = 1000000) {
  if (const char* text = std::getenv("VORLANE_SEARCH_BENCH_ARTICLES")) return std::stoul(text);
  return fallback;
}

// WordNet's single-word lemmas: real English headwords and text words.
inline std::vector<std::string> english_words() {
  std::vector<std::string> words;
  for (const char* part : {"noun", "verb", "adj", "adv"}) {
    std::ifstream in(std::string("/usr/share/wordnet/index.") + part);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ' ') continue;
      std::string lemma = line.substr(0, line.find(' '));
      if (lemma.size() < 2 || lemma.size() > 16) continue;
      if (lemma.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) continue;
      words.push_back(std::move(lemma));
    }
  }
  check(words.size() > 1000, "reading WordNet lemmas");
  return words;
}

// Russian-looking words of two to five syllables.
inline std::string cyrillic_word(std::mt19937_64& random) {
  static const char* kOnsets[] = {"к", "с", "т", "м",  "р",  "л",  "п", "д", "н",
                                  "в", "з", "б", "ст", "пр", "гр", "ж", "ш", "ч"};
  static const char* kVowels[] = {"а", "о", "е", "и", "у", "ы", "я", "ё"};
  static const char* kCodas[] = {"", "", "", "н", "к", "т", "сть", "й"};
  std::string word;
  const int syllables = 2 + static_cast<int>(random() % 4);
  for (int s = 0; s < syllables; ++s) {
    word += kOnsets[random() % std::size(kOnsets)];
    word += kVowels[random() % std::size(kVowels)];
  }
  word += kCodas[random() % std::size(kCodas)];
  return word;
}

// Words of running text: rank r drawn with probability about 1/r, so that
// common words occur in many articles and rare ones in few.
inline std::string sentence(std::mt19937_64& random, const std::vector<std::string>& words, int min,
                            int max) {
  std::string out;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double log_size = std::log(static_cast<double>(words.size()));
  const int count = min + static_cast<int>(random() % (max - min + 1));
  for (int i = 0; i < count; ++i) {
    if (!out.empty()) out += ' ';
    const auto rank = static_cast<std::size_t>(std::exp(unit(random) * log_size)) - 1;
    out += words[std::min(rank, words.size() - 1)];
  }
  return out;
}

// The vocabulary of running text: the headword list shuffled, with the
// benchmark's query words placed among the common ones.
inline std::vector<std::string> text_vocabulary(std::vector<std::string> words,
                                                std::mt19937_64& random,
                                                const std::vector<std::string>& common) {
  std::shuffle(words.begin(), words.end(), random);
  for (std::size_t i = 0; i < common.size(); ++i) {
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(20 + 20 * i), common[i]);
  }
  return words;
}

struct Vocabulary {
  std::vector<std::string> english_heads, cyrillic_heads, english_text, cyrillic_text;

  static Vocabulary make() {
    std::mt19937_64 random(7);
    Vocabulary v;
    v.english_heads = english_words();
    for (int i = 0; i < 60000; ++i) v.cyrillic_heads.push_back(cyrillic_word(random));
    v.english_text = text_vocabulary(v.english_heads, random, {"water", "waters", "black"});
    v.cyrillic_text = text_vocabulary(v.cyrillic_heads, random, {"вода"});
    return v;
  }
  // The word most articles hold (rank 1 of the text words), and one a few
  // hundred articles hold (rank 3000).
  [[nodiscard]] const std::string& commonest_word() const { return english_text[0]; }
  [[nodiscard]] const std::string& rarer_word() const { return english_text[3000]; }
};

[[nodiscard]] inline bool latin_dictionary(int dictionary) {
  return dictionary < kDictionaries / 2;
}

// Calls `article` with each of the `count` articles of `dictionary`, the
// same ones on every call.
inline void for_each_article(
    int dictionary, std::size_t count, const Vocabulary& vocabulary,
    const std::function<void(vorlane_model::entry::ImportedEntry&&)>& article) {
  namespace entry = vorlane_model::entry;
  std::mt19937_64 random(1000 + static_cast<std::uint64_t>(dictionary));
  const bool latin = latin_dictionary(dictionary);
  const auto& heads = latin ? vocabulary.english_heads : vocabulary.cyrillic_heads;
  const auto& words = latin ? vocabulary.english_text : vocabulary.cyrillic_text;
  for (std::size_t i = 0; i < count; ++i) {
    std::string head = heads[random() % heads.size()];
    if (random() % 5 == 0) head += " " + heads[random() % heads.size()];
    if (random() % 7 == 0) head[0] = static_cast<char>(std::toupper(head[0]));
    entry::ImportedEntry e;
    e.source_id = "e" + std::to_string(i);
    e.source_name = "bench.dsl";
    e.raw_headwords = {head};
    e.headwords = {{head, entry::normalize_text(head), entry::HeadwordKind::primary}};
    e.display_headword = head;
    e.html = "<b>" + head + "</b>";
    e.zones = {{entry::ZoneKind::definition, sentence(random, words, 6, 18), std::nullopt}};
    if (!latin) {
      e.zones.push_back({entry::ZoneKind::translation,
                         sentence(random, vocabulary.english_text, 1, 4), std::nullopt});
    }
    if (random() % 2 == 0) {
      e.zones.push_back(
          {entry::ZoneKind::example, head + " " + sentence(random, words, 4, 10), std::nullopt});
    }
    article(std::move(e));
  }
}

// A first page of 20, with typo help on where the mode offers it.
inline vorlane_model::search::SearchRequest request(const std::string& query,
                                                    vorlane_model::search::SearchMode mode) {
  vorlane_model::search::SearchRequest r;
  r.api_version = 1;
  r.request_id = "bench";
  r.query = query;
  r.mode = mode;
  r.limit = 20;
  if (mode == vorlane_model::search::SearchMode::combined) r.search_assist = {true, true};
  return r;
}

}  // namespace vorlane_bench
