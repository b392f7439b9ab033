#pragma once

#include <memory>

#include "vorlane_desktop/export_jobs/module_exporter.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_desktop::export_jobs {

// The export module binding of the worker runtime for the runner: each call
// binds and leases through `manager` the active export module, or for a
// retry exactly the pinned version while its module has an active version.
// The binder keeps the manager alive as long as it lives.
[[nodiscard]] ExporterBinder module_exporter_binder(
    std::shared_ptr<const vorlane_modules::installer::ModuleManager> manager);

}  // namespace vorlane_desktop::export_jobs
