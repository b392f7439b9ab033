/*
 * Asks an HTTPS endpoint for an update, downloads the file it names and checks that file's
 * minisign signature. The usual path is build, check, download, verify: check yields the
 * EndpointUpdate whose URL and signature the later steps use. Downloading and verifying are
 * separate steps, so a finished download is not yet a verified one. Both requests read their body
 * through read_body, which enforces the size limit.
 */
#include "vorlane_updater/updater.hpp"

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_updater/blake2b_stream.hpp"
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

// Stands for a bad URL, a failed request, a status other than 200 and a broken transfer alike.
// Excess size has its own error, and a failed write to disk keeps the one it came with.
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
  // A declared length over the limit is refused before any byte is read. The length may be absent,
  // so the running total below is what really holds the limit.
  if (response.declared_length() && *response.declared_length() > limit) {
    return fail(oversize_error());
  }
  std::uint64_t total = 0;
  while (true) {
    auto chunk = response.read();
    if (!chunk) return fail(transfer);
    // An empty chunk marks the end of the body.
    if (chunk->empty()) return {};
    total += chunk->size();
    // Tested before the sink sees the chunk: with a limit of 10 and chunks of 6 and 6, the sink
    // gets the first 6 bytes and nothing more.
    if (total > limit) return fail(oversize_error());
    VORLANE_TRY(sink(*chunk));
  }
}

// The body written to `fd` and measured on the way.
Result<Downloaded> write_body(vorlane_http::Response& response, std::uint64_t limit, int fd) {
  vorlane_model::crypto::Sha256 sha256;
  minisign::Blake2bStream blake2b;
  Downloaded downloaded;
  // Both hashes and the byte count come from the same chunks that go to the file, so the file need
  // not be read again to learn them.
  VORLANE_TRY(
      read_body(response, limit, download_error(), [&](std::span<const std::uint8_t> chunk) {
        downloaded.bytes += chunk.size();
        sha256.update(chunk);
        blake2b.update(chunk);
        return vfs::write_all(fd, {reinterpret_cast<const char*>(chunk.data()), chunk.size()});
      }));
  downloaded.sha256 = sha256.finish_hex();
  downloaded.blake2b = blake2b.finish();
  return downloaded;
}

}  // namespace

// A bad key, a scheme other than https and a client that cannot be created all end in
// unconfigured_error, so an Updater exists only with a parsed key and an https endpoint.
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
  // No update is a success with an empty optional, which keeps it apart from a failed check.
  if (response->status() == kNoUpdate) return std::optional<EndpointUpdate>();
  if (response->status() != kOk) return fail(endpoint_error());
  std::string body;
  auto read = read_body(*response, kMaxEndpointBytes, endpoint_error(),
                        [&](std::span<const std::uint8_t> chunk) -> Result<void> {
                          body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                          return {};
                        });
  // Replaces the oversize error too, whose text speaks of the Core file and not of the endpoint's
  // answer. An error from parse_endpoint is passed on unchanged.
  if (!read) return fail(endpoint_error());
  VORLANE_ASSIGN_OR_RETURN(auto update, parse_endpoint(body));
  return std::optional<EndpointUpdate>(std::move(update));
}

Result<Downloaded> Updater::download(const EndpointUpdate& update,
                                     const std::filesystem::path& destination, std::uint64_t limit,
                                     const CancelToken& cancel) const {
  const auto url = vorlane_model::url::parse(update.url);
  if (!url) return fail(download_error());
  auto response = client_.get({*url, {}}, cancel);
  if (!response || response->status() != kOk) return fail(download_error());
  // Declared outside the callback, because the callback's own result is the descriptor: it takes
  // the descriptor over, fills the file and hands it back to the helper.
  Downloaded downloaded;
  VORLANE_TRY(vfs::write_new_file_durable(
      destination,
      [&](vfs::UniqueFd fd) -> Result<vfs::UniqueFd> {
        VORLANE_ASSIGN_OR_RETURN(downloaded, write_body(*response, limit, fd.get()));
        return fd;
      },
      0644));
  return downloaded;
}

// Hashes the file as it is on disk now, so it also notices a change made after the download.
Result<std::string> Updater::verify(const EndpointUpdate& update,
                                    const std::filesystem::path& artifact,
                                    std::uint64_t limit) const {
  VORLANE_ASSIGN_OR_RETURN(auto signature, minisign::parse_signature_text(update.signature));
  return minisign::verify_file(key_, signature, artifact, limit);
}

// Takes the hash that download measured and skips the second read. The result then speaks for the
// downloaded bytes, not for the file's present content. The empty expectation accepts any signed
// trusted comment.
Result<std::string> Updater::verify(const EndpointUpdate& update,
                                    const minisign::Hash& blake2b) const {
  VORLANE_ASSIGN_OR_RETURN(auto signature, minisign::parse_signature_text(update.signature));
  return minisign::verify_hash(key_, signature, blake2b, {});
}

}  // namespace vorlane_updater
