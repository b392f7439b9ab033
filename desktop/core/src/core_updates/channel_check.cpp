/*
 * Asks the release channel for a newer Core and downloads core files, in memory or to disk, under
 * byte limits. A check reads the latest version, stops if it is not newer, then fetches the signed
 * descriptor, verifies it and tests it against the running Core and its modules. An optional
 * deadline runs on a thread of its own and ends the check through the cancel token they share.
 */
#include "vorlane_desktop/core_updates/channel_check.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "vorlane_desktop/core_update_runtime/bounded.hpp"
#include "vorlane_desktop/core_updates/core_update_service.hpp"
#include "vorlane_desktop/core_updates/release_channel.hpp"
#include "vorlane_http/http_error.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_updater/blake2b_stream.hpp"

namespace vorlane_desktop::core_updates {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

namespace {

// Cancels the token once `after` has passed, unless destroyed first; the
// thread is joined by the destructor.
class Deadline {
 public:
  // The thread holds `this`, so the object must stay where it was built; latest_online constructs
  // it in place inside its optional.
  Deadline(CancelToken token, std::chrono::milliseconds after)
      : thread_([this, token, after](std::stop_token stop) {
          std::mutex mutex;
          std::unique_lock lock(mutex);
          // The predicate is always false, so a spurious wake goes back to waiting; the wait ends
          // on time or on a stop request. The mutex guards no data and is there because the wait
          // needs a lock.
          wake_.wait_for(lock, stop, after, [] { return false; });
          // The destructor's stop request ends the wait early, and the token is then left alone.
          if (stop.stop_requested()) return;
          // Set before the cancel: a check that fails because of it must find passed() true, or
          // the user would be told of a cancel instead of a time-out.
          passed_.store(true);
          token.cancel();
        }) {}

  [[nodiscard]] bool passed() const { return passed_.load(); }

 private:
  // The thread starts inside the constructor and uses both members at once, so they have to be
  // declared, and so built, before it.
  std::condition_variable_any wake_;
  std::atomic<bool> passed_{false};
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

// Folds transport errors into two codes of the update's own. A cancel passes through unchanged, so
// a caller can tell it from a failed download.
AppError transfer_error(const AppError& error) {
  if (error.code == vorlane_http::codes::kTimeout) {
    return {"core_download_timeout", "Истекло время загрузки файла Основы"};
  }
  if (error.code == vorlane_http::codes::kCancelled) return error;
  return {"core_check_failed", "Не удалось загрузить файл обновления Основы"};
}

// Hands every piece of the body to `take`, at most `limit` bytes in all.
template <class Take>
Result<void> read_body(vorlane_http::Response& response, std::uint64_t limit, Take&& take) {
  std::uint64_t total = 0;
  for (;;) {
    auto chunk = response.read();
    if (!chunk) return fail(transfer_error(chunk.error()));
    // An empty piece marks the end of the body.
    if (chunk->empty()) return {};
    // Compared by subtraction, as total + size could overflow, while total never exceeds limit and
    // so limit - total cannot wrap. With limit 100 and 90 taken, a piece of 10 passes and one of
    // 11 is refused before `take` sees it.
    if (chunk->size() > limit - total) return fail(core_update_runtime::oversize_error());
    total += chunk->size();
    VORLANE_TRY(
        take(std::string_view(reinterpret_cast<const char*>(chunk->data()), chunk->size())));
  }
}

// The GET with its answer checked: a 2xx status and a declared length
// within `limit`.
Result<vorlane_http::Response> open_download(const vorlane_http::Client& client,
                                             vorlane_http::Request request, std::uint64_t limit,
                                             const CancelToken& cancel) {
  auto response = client.get(std::move(request), cancel);
  if (!response) return fail(transfer_error(response.error()));
  if (response->status() < 200 || response->status() > 299) {
    return fail("core_check_failed", "Файл обновления Основы недоступен");
  }
  const auto declared = response->declared_length();
  // An early refusal that saves the transfer. The length may be undeclared, so read_body counts
  // the bytes all the same.
  if (declared && *declared > limit) return fail(core_update_runtime::oversize_error());
  return std::move(*response);
}

Result<core_update_runtime::SignedCore> download_release(const vorlane_http::Client& client,
                                                         const vorlane_model::url::Url& descriptor,
                                                         const CancelToken& cancel) {
  // The signature's address is worked out before any request, so a descriptor address that yields
  // none costs no download.
  VORLANE_ASSIGN_OR_RETURN(const auto signature, signature_url(descriptor));
  // The descriptor first: when it fails, its error is the answer.
  VORLANE_ASSIGN_OR_RETURN(auto bytes,
                           download_core_file(client, descriptor, kMaxDescriptorBytes, cancel));
  VORLANE_ASSIGN_OR_RETURN(
      auto signature_bytes,
      download_core_file(client, signature, kMaxDescriptorSignatureBytes, cancel));
  return core_update_runtime::SignedCore{std::move(bytes), std::move(signature_bytes)};
}

// An empty result means nothing newer; an error means the check could not be completed or the
// release was refused.
Result<std::optional<ChannelRelease>> check(
    const vorlane_http::Client& client, std::string_view base,
    const vorlane_modules::installer::ModuleManager& manager, const CancelToken& cancel) {
  const auto& running = manager.capabilities();
  VORLANE_ASSIGN_OR_RETURN(const auto latest_address, latest_url(base));
  VORLANE_ASSIGN_OR_RETURN(const auto latest_bytes,
                           download_core_file(client, latest_address, kMaxLatestBytes, cancel));
  VORLANE_ASSIGN_OR_RETURN(const auto latest, parse_latest(latest_bytes));
  // An equal or older version ends the check after one small request: running 2.3.0 with 2.3.0 on
  // the channel gives an empty result.
  if (!(latest > running.core_version)) return std::nullopt;
  VORLANE_ASSIGN_OR_RETURN(const auto address, qa_descriptor_url(running.target, base, latest));
  VORLANE_ASSIGN_OR_RETURN(auto release, download_release(client, address, cancel));
  VORLANE_ASSIGN_OR_RETURN(auto descriptor, release.verify(manager));
  // The latest version was read from a file with no signature check of its own, so the signed
  // descriptor has to name the same one: a channel saying 2.4.0 over a descriptor for 2.3.9 is an
  // error.
  if (descriptor.version != latest) {
    return fail("core_metadata_mismatch", "Версия канала QA расходится с подписанным descriptor");
  }
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager.snapshot());
  // The candidate is tested against the modules registered now; the full plan, with jobs and free
  // space, is made when a release is selected.
  VORLANE_TRY(CoreUpdateService::validate_candidate(descriptor, running, snapshot));
  return ChannelRelease{std::move(release), std::move(descriptor)};
}

}  // namespace

Result<vorlane_http::Client> core_client(std::chrono::milliseconds time_out,
                                         std::optional<std::string> test_ca_pem) {
  vorlane_http::ClientOptions options;
  // The limit covers one request as a whole, body included, so callers give a longer one for
  // artefacts than for metadata.
  options.time_outs.total = time_out;
  options.test_ca_pem = std::move(test_ca_pem);
  auto client = vorlane_http::Client::create(std::move(options));
  if (!client) return fail("core_check_failed", "Не удалось настроить загрузку обновлений Основы");
  return std::move(*client);
}

// Holds the whole body in memory, up to `limit`, which suits the small metadata files; artefacts
// go through download_core_file_into.
Result<std::string> download_core_file(const vorlane_http::Client& client,
                                       const vorlane_model::url::Url& url, std::size_t limit,
                                       const CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(auto response,
                           open_download(client, vorlane_http::Request{url, {}}, limit, cancel));
  std::string body;
  VORLANE_TRY(read_body(response, limit, [&](std::string_view piece) -> Result<void> {
    body.append(piece);
    return {};
  }));
  return body;
}

// Streams the body to a new file while counting and hashing it, so the caller can check size,
// SHA-256 and signature without reading the file again. It compares nothing itself beyond the
// limit.
Result<DownloadedFile> download_core_file_into(const vorlane_http::Client& client,
                                               const vorlane_model::url::Url& url,
                                               std::uint64_t limit,
                                               const std::filesystem::path& destination,
                                               const CancelToken& cancel) {
  vorlane_http::Request request{url, {{"Accept", "application/octet-stream"}}};
  VORLANE_ASSIGN_OR_RETURN(auto response, open_download(client, std::move(request), limit, cancel));
  vorlane_model::crypto::Sha256 sha256;
  vorlane_updater::minisign::Blake2bStream blake2b;
  DownloadedFile received;
  namespace vfs = vorlane_model::fs;
  VORLANE_TRY(vfs::write_new_file_durable(
      destination,
      [&](vfs::UniqueFd fd) -> Result<vfs::UniqueFd> {
        VORLANE_TRY(read_body(response, limit, [&](std::string_view piece) {
          // Count and digests are updated before the piece is written; that does no harm, since a
          // failed write fails the whole call and the figures are dropped.
          received.bytes += piece.size();
          const std::span bytes(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
          sha256.update(bytes);
          blake2b.update(bytes);
          return vfs::write_all(fd.get(), piece);
        }));
        return fd;
      },
      0644));
  // Finished after the file has been written in full, so the digests cover the entire body.
  received.sha256 = sha256.finish_hex();
  received.blake2b = blake2b.finish();
  return received;
}

Result<std::optional<ChannelRelease>> latest_online(
    const vorlane_http::Client& client, std::string_view base,
    const vorlane_modules::installer::ModuleManager& manager,
    std::optional<std::chrono::milliseconds> deadline) {
  // The check and the timer hold the same token; with no deadline nothing cancels it.
  const CancelToken cancel;
  std::optional<Deadline> timer;
  if (deadline) timer.emplace(cancel, *deadline);
  auto checked = check(client, base, manager, cancel);
  // A check that succeeds just as the time runs out keeps its result. One that fails after the
  // deadline is reported as timed out, whatever its own error was. On return the timer's
  // destructor wakes its thread, so a quick check does not wait for the rest of the deadline.
  if (!checked && timer && timer->passed()) {
    return fail("core_check_failed", "Истекло время проверки обновлений Основы");
  }
  return checked;
}

}  // namespace vorlane_desktop::core_updates
