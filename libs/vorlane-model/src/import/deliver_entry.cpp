/*
 * Hands one entry to the sink, then reports package progress in the matching unit. The push goes
 * first, so a failed one reports no progress.
 */
#include "vorlane_model/import/deliver_entry.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_model::import {

error::Result<void> deliver_entry(ImportSink& sink, entry::ImportedEntry entry,
                                  const std::optional<PackageProgress>& progress) {
  VORLANE_TRY(sink.push(std::move(entry)));
  // Absent, zero-total or overshooting progress, say 5 of 4, is dropped without failing the
  // delivery.
  if (!progress || progress->total == 0 || progress->completed > progress->total) return {};
  if (progress->unit == jobs::JobUnit::entries) {
    return sink.package_entry_progress(progress->completed, progress->total);
  }
  return sink.package_progress(progress->completed, progress->total);
}

}  // namespace vorlane_model::import
