#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/import/import_options.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_model/import/import_summary.hpp"
#include "vorlane_model/import/source_selection.hpp"
#include "vorlane_module_contracts/manifest/import_binding.hpp"
#include "vorlane_module_contracts/manifest/source_filter.hpp"

namespace vorlane_module_contracts::import {

// Everything the library engine needs of an importer. The engine holds one
// through a shared handle for its whole life and calls it from several
// threads at once (command threads, the job thread, a direct export), with no
// lock of its own around the calls; an implementation keeps whatever state it
// has behind its own locks. Arguments are lent for the call only, and errors
// reach the engine's callers unchanged.
class ImportExecutor {
 public:
  virtual ~ImportExecutor() = default;

  // The file filters to offer when the user picks sources for `capability`;
  // an empty list is a valid answer.
  [[nodiscard]] virtual vorlane_model::error::Result<std::vector<manifest::SourceFilter>>
  source_filters(std::string_view capability) const = 0;

  // The binding of the importer serving `capability` now; a new job is pinned
  // to it for every later run and retry.
  [[nodiscard]] virtual vorlane_model::error::Result<manifest::ImportBinding> select_binding(
      std::string_view capability) const = 0;

  // Succeeds when that exact binding can run now.
  [[nodiscard]] virtual vorlane_model::error::Result<void> validate_binding(
      const manifest::ImportBinding& binding) const = 0;

  // The member names of an archive source, or none when this importer cannot
  // list this source (no error). Blocks until done; fails with `cancelled`
  // once the token is set.
  [[nodiscard]] virtual vorlane_model::error::Result<std::optional<std::vector<std::string>>>
  inspect_archive(const manifest::ImportBinding& binding,
                  const vorlane_model::import::SourceSelection& selection,
                  const vorlane_model::import::ImportOptions& options,
                  const vorlane_model::import::CancelToken& cancel) const = 0;

  // Runs one import, blocking the calling thread until it has ended, and
  // hands its output to `sink` one call at a time from this thread only. Stops
  // at the sink's first error and returns it unchanged; once the token is set
  // ends as soon as it can with `cancelled`.
  [[nodiscard]] virtual vorlane_model::error::Result<vorlane_model::import::ImportSummary> execute(
      const manifest::ImportBinding& binding,
      const vorlane_model::import::SourceSelection& selection,
      const vorlane_model::import::ImportOptions& options, vorlane_model::import::ImportSink& sink,
      const vorlane_model::import::CancelToken& cancel) const = 0;
};

}  // namespace vorlane_module_contracts::import
