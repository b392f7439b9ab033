#pragma once

#include "vorlane_mdict_export/export_package.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_mdict_export {

// "dictionary.mdx", ordinal "1", into the outbox.
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::OutboxRefV1> write_mdx(
    vorlane_storage::package::PackageReader& reader,
    vorlane_module_sdk::worker::OutboxWriter& outbox,
    const vorlane_model::import::CancelToken& cancel, ExportCounts& counts);

// "dictionary.mdd", ordinal "2", into the outbox.
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::wire::OutboxRefV1> write_mdd(
    vorlane_storage::package::PackageReader& reader,
    vorlane_module_sdk::worker::OutboxWriter& outbox,
    const vorlane_model::import::CancelToken& cancel, ExportCounts& counts);

}  // namespace vorlane_mdict_export
