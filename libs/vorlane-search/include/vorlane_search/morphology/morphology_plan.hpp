#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_search/morphology/cancel_check.hpp"
#include "vorlane_search/morphology/language.hpp"
#include "vorlane_search/morphology/loading.hpp"

namespace vorlane_search::morphology {

enum class MorphologyStatus {
  none,     // no morphology for this word and scope
  pending,  // the word's language is still loading
  active,   // `forms` hold lemmas to search for
};

// What a search does about morphology for one word: with `active`, `forms`
// are the kept lemmas (the rank of each is its position) and
// `admitted_versions` the positions, in the given list of index languages, of
// the versions whose index language admits the word's language. Both are
// empty unless active.
struct MorphologyPlan {
  MorphologyStatus status = MorphologyStatus::none;
  std::vector<std::string> forms;
  std::vector<std::size_t> admitted_versions;
};

// Where the plan takes its components from; the process-wide loading in
// production, a stand-in in tests.
class MorphologySource {
 public:
  virtual ~MorphologySource() = default;
  virtual void start_loading() const = 0;
  [[nodiscard]] virtual LanguageState state(Language language) const = 0;
  [[nodiscard]] virtual std::vector<std::string> lemmas(Language language,
                                                        std::string_view word) const = 0;
};

// The source backed by preload_morphology and the process-wide components.
[[nodiscard]] const MorphologySource& process_morphology();

// Decides the morphology of a normalized query word over the index languages
// of the versions in scope, in scope order. Starts the loading when a word
// could use it and it never started; never waits for it. Fails only with the
// error of `check_cancel`.
[[nodiscard]] vorlane_model::error::Result<MorphologyPlan> plan_morphology(
    std::string_view word, std::span<const std::string_view> index_languages,
    const CancelCheck& check_cancel, const MorphologySource& source = process_morphology());

}  // namespace vorlane_search::morphology
