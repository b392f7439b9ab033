#include "vorlane_search/morphology/loading.hpp"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

namespace vorlane_search::morphology {
namespace {

// A component set at most once: the value is written before the state leaves
// pending (release), and read only after the state is seen set (acquire).
template <class Component>
class Cell {
 public:
  void set(vorlane_model::error::Result<Component> built) {
    if (state_.load(std::memory_order_acquire) != LanguageState::pending) return;
    if (built) value_.emplace(std::move(*built));
    state_.store(value_ ? LanguageState::available : LanguageState::unavailable,
                 std::memory_order_release);
    state_.notify_all();
  }
  void set_unavailable() { set(std::unexpected(vorlane_model::error::AppError())); }

  [[nodiscard]] LanguageState state() const { return state_.load(std::memory_order_acquire); }
  [[nodiscard]] const Component* get() const {
    return state() == LanguageState::available ? &*value_ : nullptr;
  }
  void wait_until_set() const { state_.wait(LanguageState::pending, std::memory_order_acquire); }

 private:
  std::atomic<LanguageState> state_{LanguageState::pending};
  std::optional<Component> value_;  // written only by the one setter, before state_
};

struct Loader {
  Cell<RussianAnalyser> russian;
  Cell<EnglishLemmatiser> english;
  std::once_flag start;
  // Declared last, so that at process exit the thread is joined before the
  // cells it fills are destroyed.
  std::jthread thread;
};

Loader& loader() {
  static Loader instance;
  return instance;
}

void name_current_thread() {
  // The system refuses names of more than 15 bytes; keep their start.
  std::string name(kMorphologyThreadName.substr(0, 15));
  pthread_setname_np(pthread_self(), name.c_str());
}

void load(std::stop_token stop, Loader& state) {
  name_current_thread();
  state.russian.set(RussianAnalyser::build_embedded());
  if (stop.stop_requested()) {
    state.english.set_unavailable();
    return;
  }
  state.english.set(EnglishLemmatiser::build_embedded());
}

}  // namespace

void preload_morphology() {
  auto& state = loader();
  std::call_once(state.start, [&state] {
    try {
      state.thread = std::jthread(load, std::ref(state));
    } catch (const std::system_error&) {
      // No load will ever come: let searches go on without morphology
      // instead of reporting it pending for the rest of the process.
      state.russian.set_unavailable();
      state.english.set_unavailable();
    }
  });
}

LanguageState language_state(Language language) {
  auto& state = loader();
  return language == Language::russian ? state.russian.state() : state.english.state();
}

const RussianAnalyser* loaded_russian_analyser() {
  return loader().russian.get();
}

const EnglishLemmatiser* loaded_english_lemmatiser() {
  return loader().english.get();
}

std::vector<std::string> english_lemmas(const EnglishLemmatiser& lemmatiser,
                                        std::string_view word) {
  std::vector<std::string> all;
  for (auto part :
       {PartOfSpeech::noun, PartOfSpeech::verb, PartOfSpeech::adjective, PartOfSpeech::adverb}) {
    auto forms = lemmatiser.base_forms(word, part);
    all.insert(all.end(), std::make_move_iterator(forms.begin()),
               std::make_move_iterator(forms.end()));
  }
  return all;
}

std::vector<std::string> russian_lemmas(const RussianAnalyser& analyser, std::string_view word) {
  std::vector<std::string> all;
  auto readings = analyser.analyse(word);
  if (!readings) return all;
  for (auto& reading : *readings) all.push_back(std::move(reading.normal_form));
  return all;
}

std::vector<std::string> russian_lemmas(std::string_view word) {
  const auto* analyser = loaded_russian_analyser();
  return analyser ? russian_lemmas(*analyser, word) : std::vector<std::string>{};
}

std::vector<std::string> lemmas(Language language, std::string_view word) {
  if (language == Language::russian) return russian_lemmas(word);
  const auto* lemmatiser = loaded_english_lemmatiser();
  return lemmatiser ? english_lemmas(*lemmatiser, word) : std::vector<std::string>{};
}

void wait_until_morphology_loaded() {
  preload_morphology();
  loader().russian.wait_until_set();
  loader().english.wait_until_set();
}

}  // namespace vorlane_search::morphology
