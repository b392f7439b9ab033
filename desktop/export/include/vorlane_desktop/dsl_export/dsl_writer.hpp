#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_desktop::dsl_export {

// Receives the percentage of the writing done, 0 to 100.
using ProgressCallback = std::function<void(std::uint32_t percent)>;

// Writes the package as a DSL dictionary into `folder`, which exists and is
// empty: "dictionary.dsl" (UTF-8 with a byte order mark, a header of the
// non-blank title and languages, one card per article in source order),
// "dictionary.ann" when the description is not blank, and
// "dictionary.dsl.files.zip" when a resource has an archive name. The
// package is verified first. Each file is flushed before the next starts;
// on failure what was written stays for the caller to remove with its work
// folder. Progress: up to 85 after each page of articles, 99 at the end.
//
// Holds one page of 32 articles, the resource rows and fixed buffers; checks
// the token per article, per archive entry and per 64 KiB copied. Fails with
// the verification's error, invalid_headword, invalid_article_html,
// export_archive_failed, the resource path's error, an I/O error or
// cancelled.
[[nodiscard]] vorlane_model::error::Result<void> write(
    vorlane_storage::package::PackageReader& reader, const std::filesystem::path& folder,
    const vorlane_model::import::CancelToken& cancel, const ProgressCallback& progress);

// export_archive_failed "Не удалось записать ресурсы DSL: " and the archive
// writer's message.
[[nodiscard]] vorlane_model::error::AppError archive_error(
    const vorlane_model::error::AppError& writer_error);

}  // namespace vorlane_desktop::dsl_export
