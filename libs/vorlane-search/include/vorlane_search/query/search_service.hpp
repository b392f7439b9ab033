#pragma once

#include <memory>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/search/search_page.hpp"
#include "vorlane_model/search/search_request.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_search/morphology/morphology_plan.hpp"
#include "vorlane_storage/catalog/catalog_records.hpp"

namespace vorlane_search::query {

// Answers one search request with one page of hits over the active index
// generation, restricted to the versions the scope selects from the
// snapshot. Any number of searches may run at once, each on its caller's
// thread with a read connection of its own; a search changes nothing.
//
// Errors: unsupported_api_version, cancelled, query_too_long (over 512
// characters), scope_unavailable (favorites), group_not_found,
// invalid_cursor, stale_cursor (another request, catalog revision,
// generation or index revision), disk_full and database_error.
class SearchService {
 public:
  // `morphology` is where lemmas come from: the process-wide components, or
  // a stand-in in tests.
  explicit SearchService(
      std::shared_ptr<const index::SearchIndex> index,
      const morphology::MorphologySource& morphology = morphology::process_morphology())
      : index_(std::move(index)), morphology_(morphology) {}

  [[nodiscard]] vorlane_model::error::Result<vorlane_model::search::SearchPage> search(
      vorlane_model::search::SearchRequest request,
      const vorlane_storage::catalog::CatalogSnapshot& snapshot,
      const vorlane_model::import::CancelToken& cancel) const;

 private:
  std::shared_ptr<const index::SearchIndex> index_;
  const morphology::MorphologySource& morphology_;
};

}  // namespace vorlane_search::query
