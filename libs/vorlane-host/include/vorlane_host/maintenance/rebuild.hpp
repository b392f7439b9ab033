#pragma once

#include <memory>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_host {
class Inner;
}

namespace vorlane_host::maintenance {

// The body of a search rebuild job, on the job thread under the worker lock:
// a new index generation over every active version, activated only when the
// library did not change meanwhile (library_changed "Библиотека изменилась во
// время перестройки"). Progress runs over a fixed total of twice the entries
// of all versions, headword pass then full-text pass per version.
[[nodiscard]] vorlane_model::error::Result<void> run_rebuild(
    const std::shared_ptr<Inner>& inner, const std::string& job_id,
    const vorlane_model::import::CancelToken& cancel);

// Whether the active generation lacks a complete segment for some active
// version; false for an empty library.
[[nodiscard]] vorlane_model::error::Result<bool> needs_rebuild(const Inner& inner);

// A new rebuild job, stored in stage queued and queued; answers its id. The
// caller holds the writer guard.
[[nodiscard]] vorlane_model::error::Result<std::string> queue_rebuild(Inner& inner);

// Queues a rebuild when the index needs one, unless a stored rebuild job
// already waits in stage queued. The caller holds the writer guard.
[[nodiscard]] vorlane_model::error::Result<void> queue_rebuild_if_needed(Inner& inner);

}  // namespace vorlane_host::maintenance
