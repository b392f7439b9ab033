#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/package/resource_metadata.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_desktop::dsl_export {

// A resource of the package and the name it has in the archive.
struct ArchivedResource {
  std::string name;
  vorlane_model::package::ResourceMetadata resource;
};

// Creates the archive at `path` with one deflated entry per resource, in
// the given order, each copied from the package through a 64 KiB buffer
// with the token checked before every read, and flushes it to disk. A name
// given twice fails the archive with export_archive_failed.
[[nodiscard]] vorlane_model::error::Result<void> write_resource_archive(
    vorlane_storage::package::PackageReader& reader, const std::filesystem::path& path,
    std::span<const ArchivedResource> resources, const vorlane_model::import::CancelToken& cancel);

}  // namespace vorlane_desktop::dsl_export
