#pragma once

#include <span>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_search/morphology/morphology_plan.hpp"
#include "vorlane_storage/catalog/catalog_records.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::morphology {

// What the morphology step tells the search: `pending` while the word's
// language is still loading, `active` when the temporary tables
// `morphology_forms` and `morphology_pairs` were filled on the connection.
struct MorphologyOutcome {
  bool pending = false;
  bool active = false;
};

// Plans the morphology of a normalized query word over the versions in the
// search's scope and, when there are lemmas to look for, creates (when missing) and refills
// the two temporary tables on the search's connection. Fails with
// `cancelled` or a database error; never waits for the data to load.
[[nodiscard]] vorlane_model::error::Result<MorphologyOutcome> prepare(
    vorlane_storage::sqlite::Connection& connection, std::string_view word,
    std::span<const vorlane_storage::catalog::CatalogVersion> versions,
    const vorlane_model::import::CancelToken& cancel,
    const MorphologySource& source = process_morphology());

}  // namespace vorlane_search::morphology
