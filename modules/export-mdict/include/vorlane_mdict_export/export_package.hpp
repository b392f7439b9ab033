#pragma once

#include <cstdint>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/worker/export_records.hpp"
#include "vorlane_module_sdk/worker/outbox_writer.hpp"

namespace vorlane_mdict_export {

// What each article record starts with, so MDict readers apply the sheet
// stored under the contract's kStyleSheetKey.
inline constexpr std::string_view kStyleSheetLink =
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"converter.css\">";

// What went into the pair, for the worker's own log.
struct ExportCounts {
  std::uint64_t articles = 0;
  std::uint64_t links = 0;
  std::uint64_t resources = 0;
  // Articles or headwords whose key an MDict file cannot hold.
  std::uint64_t skipped_keys = 0;
};

// Exports the granted package into the outbox: "dictionary.mdx" (ordinal
// "1": every article under its main key, its other headwords as "@@@LINK="
// records) and "dictionary.mdd" (ordinal "2": the article style sheet as
// "\converter.css", then every resource under its key, "\img\a.png"). The package
// must be the one granted (id, version and content digest, the files checked
// against their digests), else `export_package_mismatch`. The temporary
// files lie in the outbox with their names already removed.
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::export_::ExportResultV1>
export_package(const vorlane_module_contracts::export_::ExportGrantV1& grant,
               vorlane_module_sdk::worker::OutboxWriter& outbox,
               const vorlane_model::import::CancelToken& cancel, ExportCounts& counts);

}  // namespace vorlane_mdict_export
