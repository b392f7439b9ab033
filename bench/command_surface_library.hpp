// The command-surface benchmark's library: the search benchmarks' synthetic
// articles imported through the engine into a real profile, so that the
// program opens it as a user's. Built once per size into a cache folder and
// reused by later runs (a marker file tells a finished build).
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "fixed_binding_importer.hpp"
#include "search_library.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_module_contracts/worker/import_executor.hpp"

namespace vorlane_bench {

// Feeds dictionary N of the synthetic library to the engine's sink; N is
// the source file's stem ("3.dsl").
class LibraryImporter final : public vorlane_host::testing::FixedBindingImporter {
 public:
  // Keeps a reference to `vocabulary`, not a copy, so the vocabulary must outlive the importer and
  // the engine that shares it. `per_dictionary` is the article count for each source file, not for
  // the whole library.
  LibraryImporter(const Vocabulary& vocabulary, std::size_t per_dictionary)
      : FixedBindingImporter(vorlane_module_contracts::manifest::ImportBinding::legacy_dsl()),
        vocabulary_(vocabulary),
        per_dictionary_(per_dictionary) {}

  // Sends the metadata first, then the articles one by one, and returns the sink's first error.
  // The binding, the options and the cancel token are ignored, so a cancelled import is not
  // noticed here.
  vorlane_model::error::Result<vorlane_model::import::ImportSummary> execute(
      const vorlane_module_contracts::manifest::ImportBinding&,
      const vorlane_model::import::SourceSelection& selection,
      const vorlane_model::import::ImportOptions&, vorlane_model::import::ImportSink& sink,
      const vorlane_model::import::CancelToken&) const override {
    // Only the file's name is used, its text is never read: `sources/3.dsl` has the stem "3" and
    // gives dictionary 3. A stem that does not begin with a number makes `std::stoi` throw.
    const int dictionary = std::stoi(selection.main.stem().string());
    vorlane_model::entry::DictionaryMetadata metadata;
    metadata.title = "Dictionary " + std::to_string(dictionary);
    metadata.index_language = latin_dictionary(dictionary) ? "en" : "ru";
    if (auto given = sink.metadata(metadata); !given) return std::unexpected(given.error());
    vorlane_model::error::Result<void> pushed;
    for_each_article(dictionary, per_dictionary_, vocabulary_, [&](auto&& entry) {
      // After a failed push `pushed` keeps that error and the remaining articles are passed over,
      // so the sink gets nothing more and the first error is the one reported.
      if (pushed) pushed = sink.push(std::move(entry));
    });
    if (!pushed) return std::unexpected(pushed.error());
    return vorlane_model::import::ImportSummary{per_dictionary_, 0, 0};
  }

 private:
  const Vocabulary& vocabulary_;
  std::size_t per_dictionary_;
};

inline vorlane_module_contracts::compatibility::CoreCapabilities bench_capabilities() {
  auto capabilities = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "0.4.20", "x86_64-unknown-linux-gnu");
  check(capabilities.has_value(), "capabilities");
  return *capabilities;
}

// The engine on `profile`, with `importer` (none: imports refused).
inline std::unique_ptr<vorlane_host::Host> open_engine(
    const std::filesystem::path& profile,
    std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> importer) {
  auto prepared =
      vorlane_host::profile_upgrade::prepare_profile_upgrade(profile, bench_capabilities(), {});
  check(prepared.has_value(), "preparing the profile");
  auto host = vorlane_host::Host::open_prepared(std::move(*prepared), true, std::move(importer));
  check(host.has_value(), "opening the engine");
  // The engine moves to the heap so that callers can hand it on by pointer, also as a
  // `shared_ptr`.
  return std::make_unique<vorlane_host::Host>(std::move(*host));
}

// Blocks until the job has left its unfinished stages, with no time limit. Any final stage other
// than `ready` fails the check.
inline void import_and_wait(vorlane_host::Host& host, const std::filesystem::path& source) {
  vorlane_model::import::SourceSelection selection;
  selection.main = source;
  auto token = host.register_source(selection);
  check(token.has_value(), "registering a source");
  vorlane_model::jobs::ImportRequest request;
  request.api_version = 1;
  request.source_selection_id = *token;
  auto job = host.start_import(request);
  check(job.has_value(), "starting an import");
  while (true) {
    // The wait comes before the first look at the job, so even a tiny import takes at least 200
    // ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto snapshot = host.job(*job);
    check(snapshot.has_value(), "reading a job");
    if (vorlane_model::jobs::is_unfinished(snapshot->stage)) continue;
    check(snapshot->stage == vorlane_model::jobs::JobStage::ready, "an import reaching ready");
    return;
  }
}

// `<cache>/command-surface-<articles>/`: the app-data parent of the program
// (its XDG_DATA_HOME), with the profile at `vorlane/profile`.
inline std::filesystem::path command_surface_library(std::size_t articles) {
  const char* given = std::getenv("VORLANE_BENCH_CACHE");
  const std::filesystem::path cache =
      given != nullptr ? std::filesystem::path(given)
                       : std::filesystem::temp_directory_path() / "vorlane-bench-cache";
  const auto root = cache / ("command-surface-" + std::to_string(articles));
  const auto profile = root / "vorlane" / "profile";
  // The marker alone decides: a folder without it is taken for an interrupted build, wiped and
  // built anew. Changes to the synthetic articles do not invalidate a finished folder.
  if (std::filesystem::exists(root / "ready")) return root;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "sources");
  const auto start = std::chrono::steady_clock::now();
  // Declared outside the block below because the importer refers to it for as long as the engine
  // lives.
  const auto vocabulary = Vocabulary::make();
  {
    // The division drops the remainder, so the library can hold slightly fewer articles than the
    // folder's name says, and none if `articles` is below `kDictionaries`. The block ends the
    // engine before the marker is written, leaving the profile free for the next opener.
    auto host = open_engine(
        profile, std::make_shared<LibraryImporter>(vocabulary, articles / kDictionaries));
    for (int d = 0; d < kDictionaries; ++d) {
      const auto source = root / "sources" / (std::to_string(d) + ".dsl");
      // The temporary stream closes at the end of this statement, so the file is complete before
      // it is registered.
      std::ofstream(source) << "synthetic";
      import_and_wait(*host, source);
      std::fprintf(stderr, "command surface bench: dictionary %d of %d imported\n", d + 1,
                   kDictionaries);
    }
  }
  // Must stay the last step of the build: written earlier, it would let a later run reuse a
  // half-imported profile.
  std::ofstream(root / "ready") << "built\n";
  std::fprintf(stderr, "command surface bench: %zu articles built in %.0f s\n", articles,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return root;
}

}  // namespace vorlane_bench
