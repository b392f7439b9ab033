#pragma once

#include <string_view>

namespace vorlane_search::morphology {

// Names the built-in Russian dictionary (OpenCorpora 0.92, revision 394551, as
// packaged by az 0.2.3) with its analyser version, and the English lemma data
// (WordNet 3.0) with its lemmatiser version. It enters the hash of a request
// that uses morphology, so a change of data or analyser makes cursors handed
// out before it stale; bump the analyser or lemmatiser number whenever their
// results change.
constexpr std::string_view morphology_data_tag() {
  return "ru:opencorpora-0.92-r394551/az-0.2.3/analyser1;en:wordnet3.0/lemmatiser1";
}

static_assert(morphology_data_tag().size() == 72, "the request hash takes a 72-byte tag");

}  // namespace vorlane_search::morphology
