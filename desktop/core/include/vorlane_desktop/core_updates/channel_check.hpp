#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_desktop/core_update_runtime/signed_core.hpp"
#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"
#include "vorlane_http/client.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/url/url.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_updater/minisign_verify.hpp"

namespace vorlane_desktop::core_updates {

// The client of everything the Core update fetches: redirects never
// followed, `time_out` for each whole request, the system's certificates
// unless a test gives its CA. core_check_failed "Не удалось настроить
// загрузку обновлений Основы" when it cannot be built.
[[nodiscard]] vorlane_model::error::Result<vorlane_http::Client> core_client(
    std::chrono::milliseconds time_out, std::optional<std::string> test_ca_pem = std::nullopt);

// The one bounded GET of the Core update: the whole body of at most `limit`
// bytes, refused by its declared length before any byte is read and by the
// bytes received as soon as they pass it.
//   core_download_timeout "Истекло время загрузки файла Основы" (the request's time-out)
//   core_check_failed "Не удалось загрузить файл обновления Основы" (other transfer failures)
//   core_check_failed "Файл обновления Основы недоступен" (status not 2xx, redirects too)
//   core_file_oversize "Файл Core превышает разрешённый размер"
//   the token's `http_cancelled`
[[nodiscard]] vorlane_model::error::Result<std::string> download_core_file(
    const vorlane_http::Client& client, const vorlane_model::url::Url& url, std::size_t limit,
    const vorlane_model::import::CancelToken& cancel);

// What a download into a file received, measured on the way.
struct DownloadedFile {
  std::uint64_t bytes = 0;
  std::string sha256;                         // 64 lower-case hexadecimal digits
  vorlane_updater::minisign::Hash blake2b{};  // what a prehashed minisign signature signs
};

// download_core_file into `destination`, a new file (never replacing one)
// written durably through the fs seam, with the SHA-256 taken on the way;
// the request asks for "application/octet-stream". The same errors, or the
// file-system error of the write; a failure leaves no file. Both digests
// are taken on the way, so no check reads the file again.
[[nodiscard]] vorlane_model::error::Result<DownloadedFile> download_core_file_into(
    const vorlane_http::Client& client, const vorlane_model::url::Url& url, std::uint64_t limit,
    const std::filesystem::path& destination, const vorlane_model::import::CancelToken& cancel);

// A newer release the channel offers, verified and accepted as a candidate.
struct ChannelRelease {
  core_update_runtime::SignedCore release;
  CoreReleaseDescriptor descriptor;
};

// The channel check under `base`: latest.json, and only when it names a
// version above the running build's, that version's descriptor and
// signature, the trust chain, the same version in both, and the candidate
// rules against the manager's snapshot. Nothing when the channel offers no
// newer version. The whole check must end within `deadline`, else
// core_check_failed "Истекло время проверки обновлений Основы"; besides
// that, core_metadata_mismatch "Версия канала QA расходится с подписанным
// descriptor" and the errors of the steps. No deadline: each request is
// still bounded by the client's time-out.
[[nodiscard]] vorlane_model::error::Result<std::optional<ChannelRelease>> latest_online(
    const vorlane_http::Client& client, std::string_view base,
    const vorlane_modules::installer::ModuleManager& manager,
    std::optional<std::chrono::milliseconds> deadline = std::chrono::seconds(30));

}  // namespace vorlane_desktop::core_updates
