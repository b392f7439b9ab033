#pragma once

#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::module_service {

// Ties a link call to the articles the session itself has open: success
// when one of its article leases is `origin` in all three fields, else
// module_lease_invalid and the general message. Holds the session's data
// lock only while it looks.
[[nodiscard]] vorlane_model::error::Result<void> require_origin(
    UiSession& session, const vorlane_model::entry::EntryRef& origin);

}  // namespace vorlane_desktop::module_service
