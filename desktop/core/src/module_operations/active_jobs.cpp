// The count of library work that an operation may be asked to wait for.
#include "active_jobs.hpp"

#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/jobs/job_stage.hpp"

namespace vorlane_desktop::module_operations {

// Starts from the engine's running exports and walks the stored jobs page by page, each read
// continuing after the last job id of the page before. A failed page read returns its error
// instead of the part counted so far.
vorlane_model::error::Result<std::uint64_t> count_active_jobs(const vorlane_host::Host& engine) {
  constexpr std::uint32_t kPage = 100;
  std::uint64_t count = engine.active_exports();
  std::optional<std::string> cursor;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(std::vector<vorlane_model::jobs::JobSnapshot> page,
                             engine.jobs_page(cursor, kPage));
    for (const auto& job : page) {
      if (vorlane_model::jobs::is_unfinished(job.stage)) ++count;
    }
    // A short page is the last one: 200 stored jobs take a third, empty read, which returns here
    // before back() is called.
    if (page.size() < kPage) return count;
    cursor = page.back().job_id;
  }
}

}  // namespace vorlane_desktop::module_operations
