#pragma once

// The synthetic dictionary of the benchmarks: 100,000 articles (every tenth
// a sub-entry, every fourth with a link, the first 1,000 with a picture),
// made here so that every benchmark measures the same data.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/entry/normalize_text.hpp"

namespace vorlane_bench {

namespace model = vorlane_model;

constexpr int kArticles = 100000;
constexpr int kResources = 1000;
constexpr std::size_t kResourceBytes = 4096;

inline std::string word(std::uint64_t n) {
  static constexpr const char* kSyllables[] = {"ka", "ro", "mi", "ten", "sul", "var", "po", "lin"};
  std::string out;
  do {
    out += kSyllables[n % 8];
    n /= 8;
  } while (n != 0);
  return out;
}

inline model::entry::ImportedEntry article(int i) {
  model::entry::ImportedEntry entry;
  entry.source_id = "e" + std::to_string(i);
  // Every tenth article is a sub-entry of the one before it.
  if (i % 10 == 9) entry.parent_source_id = "e" + std::to_string(i - 1);
  entry.source_name = "synthetic.dsl";
  entry.source_line = static_cast<std::uint64_t>(i) * 4;
  std::string head = word(static_cast<std::uint64_t>(i) * 2654435761u % 1000003);
  entry.raw_headwords = {head};
  entry.headwords = {
      {head, model::entry::normalize_text(head), model::entry::HeadwordKind::primary},
      {head + " x", head + " x", model::entry::HeadwordKind::alternate}};
  entry.display_headword = head;
  entry.html = "<div><b>" + head + "</b> <i>n.</i> a word made for measuring, number " +
               std::to_string(i) + ", with a sentence or two of text around it.</div>";
  entry.zones = {{model::entry::ZoneKind::definition, "a word made for measuring", std::nullopt},
                 {model::entry::ZoneKind::example, head + " in use", std::string("ex")}};
  if (i % 4 == 0)
    entry.links = {{"l1", model::entry::LinkKind::entry, word(i + 1), std::nullopt, word(i + 1)}};
  if (i < kResources) entry.resource_keys = {"img/r" + std::to_string(i) + ".png"};
  entry.source_fingerprint = "fp" + std::to_string(i % 97);
  return entry;
}

// The dictionary's resource files, `<folder>/<i>`, the same random bytes on
// every run.
inline void write_resources(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::mt19937_64 random(42);
  std::string bytes(kResourceBytes, '\0');
  for (int i = 0; i < kResources; ++i) {
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(folder / std::to_string(i), std::ios::binary) << bytes;
  }
}

}  // namespace vorlane_bench
