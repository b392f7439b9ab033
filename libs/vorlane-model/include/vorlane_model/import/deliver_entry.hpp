#pragma once

#include <cstdint>
#include <optional>

#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_model/jobs/job_unit.hpp"

namespace vorlane_model::import {

// The package progress that may ride along with an imported entry.
struct PackageProgress {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  // None counts as bytes.
  std::optional<jobs::JobUnit> unit;

  friend bool operator==(const PackageProgress&, const PackageProgress&) = default;
};

// Hands one entry record to a sink: `push`, then, only when `push` succeeded
// and 0 < total and completed <= total, `package_entry_progress` for the
// unit "entries" or `package_progress` otherwise. Progress that breaks the
// conditions is dropped without error.
[[nodiscard]] error::Result<void> deliver_entry(ImportSink& sink, entry::ImportedEntry entry,
                                                const std::optional<PackageProgress>& progress);

}  // namespace vorlane_model::import
