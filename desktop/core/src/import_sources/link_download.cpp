/*
 * Downloads a link into a new file in the workspace's "download" folder and reports progress as
 * the bytes arrive. The response head is checked first, because the file name and the declared
 * length come from it. The body is then written piece by piece and flushed, and only after that
 * are the folder and file marked as kept. Closing reaches the work in two ways: as a flag looked
 * at between pieces and as a token handed to the HTTP client.
 */
#include "vorlane_desktop/import_sources/link_download.hpp"

#include <fcntl.h>

#include <string_view>
#include <utility>

#include "staging_steps.hpp"
#include "vorlane_desktop/import_sources/download_names.hpp"
#include "vorlane_desktop/import_sources/redirect_rule.hpp"
#include "vorlane_http/client.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"

namespace vorlane_desktop::import_sources {

namespace {

namespace fs = vorlane_model::fs;
using detail::limit_exceeded;
using detail::UnlessKept;
using vorlane_model::error::AppError;
using vorlane_model::error::Result;

AppError download_failed() {
  return AppError("download_failed", "Не удалось скачать словарь");
}

// A transport failure is the panel's closing when that is what ended it.
AppError transfer_failure(const std::atomic<bool>& closed) {
  auto open = detail::still_open(closed);
  return open ? download_failed() : open.error();
}

Result<vorlane_http::Client> client_for(const vorlane_model::url::Url& link,
                                        const DownloadOptions& options) {
  vorlane_http::ClientOptions settings;
  settings.time_outs.connect = options.connect_time_out;
  settings.time_outs.read = options.read_time_out;
  // Both redirect rules are built from the link first asked for.
  settings.redirect_policy = redirect_rule(link);
  settings.redirect_peer_policy = redirect_peer_rule(link);
  settings.allow_http = true;
  settings.test_ca_pem = options.test_ca_pem;
  settings.test_resolve = options.test_resolve;
  auto client = vorlane_http::Client::create(std::move(settings));
  if (!client) return std::unexpected(download_failed());
  return client;
}

// The response head of a link, unless it failed or says the download would
// be too large.
Result<vorlane_http::Response> answer_of(const vorlane_model::url::Url& link,
                                         const std::atomic<bool>& closed,
                                         const vorlane_model::import::CancelToken& stop,
                                         const DownloadOptions& options) {
  VORLANE_ASSIGN_OR_RETURN(auto client, client_for(link, options));
  auto response = client.get(vorlane_http::Request{link, {}}, stop);
  if (!response) return std::unexpected(transfer_failure(closed));
  if (response->status() >= 400 && response->status() <= 599)
    return std::unexpected(download_failed());
  // A response that declares no length counts as 0 and passes here; write_body then holds it to
  // the limit as the bytes come in.
  if (response->declared_length().value_or(0) > options.max_bytes)
    return std::unexpected(limit_exceeded());
  return response;
}

// Every piece of the body written whole, the limit checked before each.
Result<void> write_body(vorlane_http::Response& response, int fd, DownloadProgress& now,
                        const ProgressSink& progress, const std::atomic<bool>& closed,
                        std::uint64_t max_bytes) {
  for (;;) {
    auto piece = response.read();
    if (!piece) return std::unexpected(transfer_failure(closed));
    // An empty piece marks the end of the body.
    if (piece->empty()) return {};
    VORLANE_TRY(detail::still_open(closed));
    // `completed` never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 100 and
    // 90 bytes written, a piece of 10 passes and one of 11 is refused before it reaches the file.
    if (piece->size() > max_bytes - now.completed) return std::unexpected(limit_exceeded());
    VORLANE_TRY(fs::write_all(
        fd, std::string_view(reinterpret_cast<const char*>(piece->data()), piece->size())));
    // Counted only after the write succeeded, so progress reports bytes already handed to the
    // file.
    now.completed += piece->size();
    if (progress) progress(now);
  }
}

}  // namespace

Result<std::filesystem::path> download_link(const vorlane_model::url::Url& link,
                                            const std::filesystem::path& workspace,
                                            const ProgressSink& progress,
                                            const std::atomic<bool>& closed,
                                            const vorlane_model::import::CancelToken& stop,
                                            const DownloadOptions& options) {
  const auto folder = workspace / "download";
  VORLANE_TRY(fs::as_result(fs::file_system().mkdir(folder, 0777)));
  // Made only once mkdir has succeeded, so the guard covers a folder that this call created.
  UnlessKept made_folder(folder, UnlessKept::Kind::folder);
  VORLANE_ASSIGN_OR_RETURN(auto response, answer_of(link, closed, stop, options));
  DownloadProgress now{download_file_name(response.header("content-disposition"), link), 0,
                       response.declared_length()};
  const auto path = folder / now.file_name;
  VORLANE_ASSIGN_OR_RETURN(auto file, fs::create_new(path));
  // Declared after made_folder and so destroyed before it: on an early return the file's guard
  // runs ahead of that of the folder holding it.
  UnlessKept made_file(path);
  // This first report, with 0 bytes completed, gives the listener the name and total before the
  // body starts.
  if (progress) progress(now);
  VORLANE_TRY(write_body(response, file.get(), now, progress, closed, options.max_bytes));
  VORLANE_TRY(fs::full_flush(file.get()));
  VORLANE_TRY(fs::sync_directory(folder));
  // Reached only after both flushes; each earlier return leaves the two guards unkept.
  made_file.keep();
  made_folder.keep();
  return path;
}

}  // namespace vorlane_desktop::import_sources
