#include "vorlane_updater/updater.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/fresh_name.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_updater/minisign_signature.hpp"
#include "vorlane_updater/minisign_verify.hpp"
#include "vorlane_updater/updater_error.hpp"

namespace vorlane_updater {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
namespace vfs = vorlane_model::fs;

namespace {

constexpr int kNoUpdate = 204;
constexpr int kOk = 200;

AppError download_error() {
  return AppError("core_download_failed", "Не удалось загрузить установочный файл Core");
}

AppError oversize_error() {
  return AppError("core_file_oversize", "Файл Core превышает разрешённый размер");
}

// Reads the whole body into `sink`, at most `limit` bytes.
template <class Sink>
Result<void> read_body(vorlane_http::Response& response, std::uint64_t limit,
                       const AppError& transfer, Sink&& sink) {
  if (response.declared_length() && *response.declared_length() > limit) {
    return fail(oversize_error());
  }
  std::uint64_t total = 0;
  while (true) {
    auto chunk = response.read();
    if (!chunk) return fail(transfer);
    if (chunk->empty()) return {};
    total += chunk->size();
    if (total > limit) return fail(oversize_error());
    VORLANE_TRY(sink(*chunk));
  }
}

}  // namespace

Result<Updater> Updater::build(const UpdaterSettings& settings) {
  auto key = minisign::parse_public_key_setting(settings.public_key);
  if (!key || settings.endpoint.scheme != "https") return fail(unconfigured_error());
  vorlane_http::ClientOptions options;
  options.time_outs.total = settings.time_out;
  options.test_ca_pem = settings.test_ca_pem;
  auto client = vorlane_http::Client::create(std::move(options));
  if (!client) return fail(unconfigured_error());
  return Updater(*key, settings.endpoint, std::move(*client));
}

Result<std::optional<EndpointUpdate>> Updater::check(const CancelToken& cancel) const {
  auto response = client_.get({endpoint_, {}}, cancel);
  if (!response) return fail(endpoint_error());
  if (response->status() == kNoUpdate) return std::optional<EndpointUpdate>();
  if (response->status() != kOk) return fail(endpoint_error());
  std::string body;
  auto read = read_body(*response, kMaxEndpointBytes, endpoint_error(),
                        [&](std::span<const std::uint8_t> chunk) -> Result<void> {
                          body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                          return {};
                        });
  if (!read) return fail(endpoint_error());
  VORLANE_ASSIGN_OR_RETURN(auto update, parse_endpoint(body));
  return std::optional<EndpointUpdate>(std::move(update));
}

Result<void> Updater::download(const EndpointUpdate& update,
                               const std::filesystem::path& destination, std::uint64_t limit,
                               const CancelToken& cancel) const {
  const auto url = vorlane_model::url::parse(update.url);
  if (!url) return fail(download_error());
  auto response = client_.get({*url, {}}, cancel);
  if (!response || response->status() != kOk) return fail(download_error());
  const auto folder = destination.parent_path();
  VORLANE_ASSIGN_OR_RETURN(auto fresh, vfs::create_fresh_file(folder, ".download-", 0644));
  auto written =
      read_body(*response, limit, download_error(), [&](std::span<const std::uint8_t> chunk) {
        return vfs::write_all(fresh.fd.get(),
                              {reinterpret_cast<const char*>(chunk.data()), chunk.size()});
      });
  if (written) written = vfs::as_result(vfs::file_system().fsync(fresh.fd.get()));
  fresh.fd.reset();
  if (written) written = vfs::rename_exclusive(fresh.path, destination);
  if (!written) {
    // The failure is the answer; the partial file goes with it.
    (void)vfs::file_system().unlink(fresh.path);
    return fail(std::move(written).error());
  }
  return vfs::sync_directory(folder);
}

Result<std::string> Updater::verify(const EndpointUpdate& update,
                                    const std::filesystem::path& artifact,
                                    std::uint64_t limit) const {
  VORLANE_ASSIGN_OR_RETURN(auto signature, minisign::parse_signature_text(update.signature));
  return minisign::verify_file(key_, signature, artifact, limit);
}

}  // namespace vorlane_updater
