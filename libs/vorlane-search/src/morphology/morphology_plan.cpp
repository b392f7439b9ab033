/*
 * Decides whether a word can be widened by its lemmas and, if so, with which forms and for which
 * of the given index languages. The cheap tests on the word and the languages come first, so the
 * language data is asked for only once the result can depend on it. Errors from the cancel check
 * and from lemma selection are passed on to the caller.
 */
#include "vorlane_search/morphology/morphology_plan.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_search/morphology/language_filter.hpp"
#include "vorlane_search/morphology/lemma_selection.hpp"

namespace vorlane_search::morphology {
namespace {

class ProcessMorphology final : public MorphologySource {
 public:
  void start_loading() const override { preload_morphology(); }
  LanguageState state(Language language) const override { return language_state(language); }
  std::vector<std::string> lemmas(Language language, std::string_view word) const override {
    return morphology::lemmas(language, word);
  }
};

}  // namespace

const MorphologySource& process_morphology() {
  static const ProcessMorphology source;
  return source;
}

vorlane_model::error::Result<MorphologyPlan> plan_morphology(
    std::string_view word, std::span<const std::string_view> index_languages,
    const CancelCheck& check_cancel, const MorphologySource& source) {
  auto language = detect_language(word);
  if (!language) return MorphologyPlan{};

  // Positions are kept, not names, so the caller can index its own parallel list: if entries 0 and
  // 2 of three admit the language, this holds {0, 2}.
  std::vector<std::size_t> admitted;
  for (std::size_t i = 0; i < index_languages.size(); ++i) {
    if (index_language_admits(index_languages[i], *language)) admitted.push_back(i);
  }
  // Neither a scope without a matching version nor an over-long word could
  // use the data, so they do not report it pending either.
  if (admitted.empty() || character_count(word) > kMaxWordCharacters) return MorphologyPlan{};

  VORLANE_TRY(check_cancel());
  // Runs on each call that gets this far, so a source must accept repeated requests.
  source.start_loading();
  switch (source.state(*language)) {
    case LanguageState::pending:
      return MorphologyPlan{
          .status = MorphologyStatus::pending, .forms = {}, .admitted_versions = {}};
    case LanguageState::unavailable:
      return MorphologyPlan{};
    case LanguageState::available:
      break;
  }

  auto candidates = source.lemmas(*language, word);
  VORLANE_ASSIGN_OR_RETURN(auto forms, select_lemmas(word, *language, candidates, check_cancel));
  VORLANE_TRY(check_cancel());
  // An active plan therefore has at least one form and at least one admitted version.
  if (forms.empty()) return MorphologyPlan{};
  return MorphologyPlan{.status = MorphologyStatus::active,
                        .forms = std::move(forms),
                        .admitted_versions = std::move(admitted)};
}

}  // namespace vorlane_search::morphology
