#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_search::morphology {

enum class PartOfSpeech { noun, verb, adjective, adverb };

// English lemmatiser over the WordNet 3.0 lemma index and exception lists. It
// reads its packed data in place, so it borrows the bytes it is built from;
// built once, it is only read, from any number of threads.
class EnglishLemmatiser {
 public:
  // Fails with `invalid_data` when the bytes are not a complete lemma blob.
  [[nodiscard]] static vorlane_model::error::Result<EnglishLemmatiser> build(
      std::span<const std::byte> data);
  // Built from the data compiled into the program.
  [[nodiscard]] static vorlane_model::error::Result<EnglishLemmatiser> build_embedded();

  // WordNet's morphy for one part of speech: a word in the exception list
  // gives itself and its listed bases; any other word gives itself and what
  // the detachment rules of that part of speech make of it. Only lemmas of
  // that part of speech are kept, each once, in this order.
  [[nodiscard]] std::vector<std::string> base_forms(std::string_view word, PartOfSpeech part) const;

  // Whether `word` is a lemma of the part of speech.
  [[nodiscard]] bool is_lemma(std::string_view word, PartOfSpeech part) const;

 private:
  struct Tables;
  explicit EnglishLemmatiser(std::shared_ptr<const Tables> tables) : tables_(std::move(tables)) {}

  std::shared_ptr<const Tables> tables_;
};

}  // namespace vorlane_search::morphology
