#pragma once

// The generated DSL dictionaries of starter_bench: cards of three lines
// (translation, example with "~", a reference to another card), written as
// UTF-16LE with a byte order mark, a slice of cards at a time so that a
// file of hundreds of megabytes never sits in memory whole.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "dsl_fixture.hpp"

namespace vorlane_bench {

inline std::string dsl_card(std::uint64_t i, std::uint64_t cards) {
  const std::string number = std::to_string(i);
  return "слово" + number + "\n\t[m1][trn]translation " + number +
         "[/trn], [p]n[/p][/m]\n\t[m2][ex]~ в примере[/ex][/m]\n\t[m1]см. [ref]слово" +
         std::to_string((i * 7) % cards) + "[/ref][/m]\n";
}

// Writes `cards` cards to `path`; answers the file's size in bytes.
inline std::uint64_t write_utf16_dsl(const std::filesystem::path& path, std::uint64_t cards) {
  constexpr std::uint64_t kSlice = 10'000;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "\xFF\xFE"
      << vorlane_dsl::testing::utf16("#NAME \"Скамья\"\n#INDEX_LANGUAGE \"Russian\"\n", true);
  for (std::uint64_t first = 0; first < cards; first += kSlice) {
    std::string text;
    for (std::uint64_t i = first; i < cards && i < first + kSlice; ++i) text += dsl_card(i, cards);
    out << vorlane_dsl::testing::utf16(text, true);
  }
  out.close();
  if (!out) std::abort();
  return std::filesystem::file_size(path);
}

}  // namespace vorlane_bench
