#include "vorlane_search/morphology/russian_analyser.hpp"

#include <array>
#include <optional>

#include "blob_format.hpp"
#include "blob_reader.hpp"
#include "dawg.hpp"
#include "embedded_data.hpp"
#include "windows1251.hpp"

namespace vorlane_search::morphology {
namespace {

// Keys of the word DAWG are the word form in Windows-1251, this byte, and
// four payload bytes: the paradigm and the form number, each as two 7-bit
// groups, high group first, every group shifted left by one with the low bit
// set (so no payload byte is zero).
constexpr std::string_view kPayloadSeparator{"\x01", 1};
constexpr std::size_t kPayloadSize = 4;
// More readings than any word form has; bounds the walk on damaged data.
constexpr std::size_t kMaxReadings = 1024;

// The (paradigm, form) pair of one payload, or none when it is malformed.
std::optional<std::array<std::uint16_t, 2>> decode_payload(std::string_view payload) {
  if (payload.size() != kPayloadSize) return std::nullopt;
  std::array<unsigned, kPayloadSize> groups{};
  for (std::size_t i = 0; i < kPayloadSize; ++i) {
    auto byte = static_cast<unsigned char>(payload[i]);
    if ((byte & 1) == 0) return std::nullopt;
    groups[i] = byte >> 1;
  }
  return std::array<std::uint16_t, 2>{static_cast<std::uint16_t>(groups[0] << 7 | groups[1]),
                                      static_cast<std::uint16_t>(groups[2] << 7 | groups[3])};
}

}  // namespace

struct RussianAnalyser::Tables {
  blob::StringTable prefixes;
  blob::StringTable suffixes;
  blob::U32Array paradigm_begin;
  blob::U16Array forms;
  Dawg words;
};

vorlane_model::error::Result<RussianAnalyser> RussianAnalyser::build(
    std::span<const std::byte> data) {
  blob::BlobReader reader(data);
  if (reader.u32() != blob::kRussianMagic || reader.u32() != blob::kFormatVersion) {
    return blob::broken_data();
  }
  auto prefixes = reader.string_table();
  auto suffixes = reader.string_table();
  auto paradigm_begin = reader.u32_array();
  auto forms = reader.u16_array();
  auto units = reader.u32_array();
  auto guide = reader.byte_array();
  if (!prefixes || !suffixes || !paradigm_begin || !forms || !units || !guide || !reader.at_end()) {
    return blob::broken_data();
  }
  if (prefixes->size() == 0 || paradigm_begin->size() == 0 || (*paradigm_begin)[0] != 0 ||
      units->size() == 0 || guide->size() != 2 * units->size()) {
    return blob::broken_data();
  }
  // Every paradigm holds n suffix ids then n prefix ids, n > 0, all in range;
  // checked once so that analysis can index without doubt.
  for (std::size_t p = 1; p < paradigm_begin->size(); ++p) {
    auto begin = (*paradigm_begin)[p - 1];
    auto end = (*paradigm_begin)[p];
    if (end <= begin || (end - begin) % 2 != 0 || end > forms->size()) {
      return blob::broken_data();
    }
    auto n = (end - begin) / 2;
    for (auto i = begin; i < begin + n; ++i) {
      if ((*forms)[i] >= suffixes->size() || (*forms)[i + n] >= prefixes->size()) {
        return blob::broken_data();
      }
    }
  }
  auto tables = std::make_shared<Tables>(
      Tables{*prefixes, *suffixes, *paradigm_begin, *forms, Dawg(*units, *guide)});
  return RussianAnalyser(std::move(tables));
}

vorlane_model::error::Result<RussianAnalyser> RussianAnalyser::build_embedded() {
  return build(embedded::russian_data());
}

vorlane_model::error::Result<std::vector<RussianAnalysis>> RussianAnalyser::analyse(
    std::string_view word) const {
  std::vector<RussianAnalysis> readings;
  // Bytes 0 and 1 cannot be part of a word key.
  auto word_key = to_windows1251(word);
  if (!word_key || word_key->find_first_of(std::string_view("\0\x01", 2)) != std::string::npos) {
    return readings;
  }
  auto state = tables_->words.follow(*word_key, Dawg::kRoot);
  if (state) state = tables_->words.follow(kPayloadSeparator, *state);
  if (!state) return readings;

  const auto& t = *tables_;
  bool broken = false;
  auto reading_of = [&](std::uint16_t paradigm,
                        std::uint16_t form) -> std::optional<RussianAnalysis> {
    if (std::size_t{paradigm} + 1 >= t.paradigm_begin.size()) return std::nullopt;
    auto begin = t.paradigm_begin[paradigm];
    auto n = (t.paradigm_begin[paradigm + 1] - begin) / 2;
    if (form >= n) return std::nullopt;
    auto prefix = t.prefixes[t.forms[begin + n + form]];
    auto suffix = t.suffixes[t.forms[begin + form]];
    if (prefix.size() + suffix.size() > word.size() || !word.starts_with(prefix) ||
        !word.ends_with(suffix)) {
      return std::nullopt;
    }
    RussianAnalysis reading{paradigm, form, std::string(word)};
    if (form != 0) {
      auto stem = word.substr(prefix.size(), word.size() - prefix.size() - suffix.size());
      reading.normal_form = std::string(t.prefixes[t.forms[begin + n]]);
      reading.normal_form += stem;
      reading.normal_form += t.suffixes[t.forms[begin]];
    }
    return reading;
  };
  bool complete = t.words.for_each_completion(*state, kPayloadSize, [&](std::string_view key) {
    auto payload = decode_payload(key);
    auto reading = payload ? reading_of((*payload)[0], (*payload)[1]) : std::nullopt;
    if (!reading || readings.size() == kMaxReadings) {
      broken = true;
      return false;
    }
    readings.push_back(std::move(*reading));
    return true;
  });
  if (broken || !complete) return blob::broken_data();
  return readings;
}

}  // namespace vorlane_search::morphology
