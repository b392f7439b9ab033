#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_search::morphology {

// One dictionary reading of a word form: the form `form_index` of the
// inflection paradigm `paradigm`, and the lemma it belongs to.
struct RussianAnalysis {
  std::uint16_t paradigm = 0;
  std::uint16_t form_index = 0;
  std::string normal_form;

  friend bool operator==(const RussianAnalysis&, const RussianAnalysis&) = default;
};

// Russian morphological analyser over the OpenCorpora dictionary as the az
// package ships it (close to pymorphy2's: a DAWG from word forms to paradigm
// and form numbers, and paradigms of suffix and prefix numbers). Exact dictionary look-up only: no
// е/ё substitution, no guessing of unknown words. It reads its packed data in
// place; built once, it is only read, from any number of threads.
class RussianAnalyser {
 public:
  // Fails with `invalid_data` when the bytes are not a complete dictionary blob.
  [[nodiscard]] static vorlane_model::error::Result<RussianAnalyser> build(
      std::span<const std::byte> data);
  // Built from the data compiled into the program.
  [[nodiscard]] static vorlane_model::error::Result<RussianAnalyser> build_embedded();

  // The readings of a lower-case word in dictionary order (ascending by
  // paradigm, then form number); none for an unknown word. Fails with
  // `invalid_data` when a reading points outside the data.
  [[nodiscard]] vorlane_model::error::Result<std::vector<RussianAnalysis>> analyse(
      std::string_view word) const;

 private:
  struct Tables;
  explicit RussianAnalyser(std::shared_ptr<const Tables> tables) : tables_(std::move(tables)) {}

  std::shared_ptr<const Tables> tables_;
};

}  // namespace vorlane_search::morphology
