#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_modules/download/download_policy.hpp"

namespace vorlane_modules::download {

// Told the body bytes received of the current package; a failure it returns
// fails the transfer (the installation writes the count to its registry row).
using ProgressCallback = std::function<vorlane_model::error::Result<void>(std::uint64_t received)>;

// Where and how one package transfer runs.
struct DownloadContext {
  // The module root's `downloads/` folder, which holds
  // `<archive sha256>.vlmod` and the partial `<archive sha256>.part`.
  std::filesystem::path downloads_folder;
  DownloadPolicy policy;
  // PEM certificates trusted instead of the system's store; tests only.
  std::optional<std::string> test_ca_pem{};
};

// The named step reached once a complete package has been renamed into the
// cache; a test may stop the process there.
inline constexpr const char* kDownloadRenamedStep = "modules.download.renamed";

// Makes sure the package of `entry` lies in the cache and returns the cache
// file's path. A cached file of the entry's size and SHA-256 is reused with
// no request and no progress report; any other file there is deleted. Else
// the body is streamed over HTTPS into the partial file, hashed on the way,
// checked against the entry's size and SHA-256, flushed and renamed into
// place, and the folder flushed. Blocking; the token is noticed within about
// 20 ms while the transfer waits. A failure leaves the partial file (the
// next transfer truncates it) and never a cache file that is not complete.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> download(
    const vorlane_module_contracts::manifest::CatalogEntry& entry, const DownloadContext& context,
    const vorlane_model::import::CancelToken& cancel, const ProgressCallback& progress);

}  // namespace vorlane_modules::download
