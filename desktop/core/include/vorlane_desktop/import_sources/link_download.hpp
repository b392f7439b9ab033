#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_desktop/import_sources/download_progress.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::import_sources {

// Told every step of a download: once the file is created (completed 0),
// then after every piece written. Called on the downloading thread.
using ProgressSink = std::function<void(const DownloadProgress&)>;

// The file name used when neither the response nor the link gives a legal one.
inline constexpr const char* kFallbackDownloadName = "dictionary.zip";

// What a download may be told besides its link; the program uses the
// defaults, tests lower the limit or point names at a loopback server.
struct DownloadOptions {
  // Declared or received bytes above this fail with archive_limit.
  std::uint64_t max_bytes = kMaxSourceBytes;
  std::chrono::milliseconds connect_time_out{15'000};
  std::chrono::milliseconds read_time_out{30'000};
  // PEM certificates trusted instead of the system's store.
  std::optional<std::string> test_ca_pem{};
  // libcurl's "host:port:address" entries, which answer those names first.
  std::vector<std::string> test_resolve{};
};

// Downloads `link` into `<workspace>/download/<name>` and answers that path.
// The name is the response's Content-Disposition file name, else the link's
// last path segment (percent-decoded), each only when `legal_file_name`
// accepts it, else kFallbackDownloadName. Plain http is allowed; redirects
// are followed only while at most four were followed before, to a
// `usable_url`, never from https to http, and never to a loopback,
// link-local or private address or "localhost" (also by the address
// actually connected) unless `link` itself named such a host. No limit on
// the whole transfer; connect and read time-outs as in `options`. The body
// is written piece by piece through the file-system seam, `closed` read
// before each; `stop` ends a wait for the server at once (cancel it when
// `closed` is set). The file is flushed before it is answered.
//   download_failed        "Не удалось скачать словарь" (the request, a
//                          refused redirect, a status 400 to 599, a body
//                          that cannot be read)
//   archive_limit          "Превышен допустимый размер источника или ZIP"
//   module_session_closed  "Окно импорта закрыто"
// besides the converted file errors. On failure the partial file and the
// download folder are removed; the workspace itself is the caller's.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> download_link(
    const vorlane_model::url::Url& link, const std::filesystem::path& workspace,
    const ProgressSink& progress, const std::atomic<bool>& closed,
    const vorlane_model::import::CancelToken& stop, const DownloadOptions& options = {});

}  // namespace vorlane_desktop::import_sources
