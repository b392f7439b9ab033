#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorlane_search/morphology/english_lemmatiser.hpp"
#include "vorlane_search/morphology/language.hpp"
#include "vorlane_search/morphology/russian_analyser.hpp"

// The process-wide morphology components. They take long to build, so one
// background thread builds them once per process, Russian first, then
// English; nobody waits for it. Each language is pending until its component
// is set, then available or (when building failed) unavailable for good.
// Everything here may be called from any thread.
namespace vorlane_search::morphology {

// The thread's name. Linux keeps 15 bytes of a thread name, so the system
// shows "vorlane-morphol".
inline constexpr std::string_view kMorphologyThreadName = "vorlane-morphology";

enum class LanguageState { pending, available, unavailable };

// Starts the loading thread unless it was ever started; returns at once. When
// no thread can be started, both languages become unavailable at once.
void preload_morphology();

// Read with acquire ordering: a caller that sees `available` also sees the
// finished component.
[[nodiscard]] LanguageState language_state(Language language);

// The loaded components, or null while pending or when unavailable.
[[nodiscard]] const RussianAnalyser* loaded_russian_analyser();
[[nodiscard]] const EnglishLemmatiser* loaded_english_lemmatiser();

// The candidate lemmas of `word` from the language's loaded component (none
// while it is not available). English: the base forms for noun, then verb,
// adjective and adverb, concatenated. Russian: `russian_lemmas`.
[[nodiscard]] std::vector<std::string> lemmas(Language language, std::string_view word);

// The normal form of each reading of `word`, in the analyser's order; none
// when the analysis fails or Russian is not available.
[[nodiscard]] std::vector<std::string> russian_lemmas(std::string_view word);

// The same two rules over a given component.
[[nodiscard]] std::vector<std::string> english_lemmas(const EnglishLemmatiser& lemmatiser,
                                                      std::string_view word);
[[nodiscard]] std::vector<std::string> russian_lemmas(const RussianAnalyser& analyser,
                                                      std::string_view word);

// Starts the loading if needed and blocks until both languages are set. For
// tests and benchmarks only: searches never wait for the data.
void wait_until_morphology_loaded();

}  // namespace vorlane_search::morphology
