/*
 * Brings one package into the downloads folder and returns its path. A cached file of the right
 * size and hash is returned without a request; otherwise the body is streamed into a partial file,
 * hashed on the way, flushed, and renamed to its cache name only once size and hash match the
 * entry. A failure before the rename can leave the partial file behind, and the next attempt
 * truncates it. An error from the progress callback ends the download.
 */
#include "vorlane_modules/download/download.hpp"

#include <fcntl.h>

#include <algorithm>
#include <string_view>

#include "store/ref_paths.hpp"
#include "vorlane_http/client.hpp"
#include "vorlane_http/http_error.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_model/url/direct_https.hpp"
#include "vorlane_model/url/url.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"

namespace vorlane_modules::download {
namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::CatalogEntry;
namespace fs = vorlane_model::fs;
namespace stdfs = std::filesystem;

constexpr const char* kCancelledText = "Загрузка отменена";

struct CachePaths {
  stdfs::path cache;
  stdfs::path part;
};

Result<CachePaths> cache_paths(const CatalogEntry& entry, const stdfs::path& folder) {
  const std::string& hash = entry.module_ref.archive_sha256;
  // The hash becomes part of two file names, so its form is checked before any path is built from
  // it.
  VORLANE_TRY(store::check_archive_hash(hash));
  return CachePaths{folder / (hash + ".vlmod"), folder / (hash + ".part")};
}

// True when the cache already holds this exact package; any other file at
// the cache path is deleted so that the transfer can put the right one there.
Result<bool> reuse_cached(const CatalogEntry& entry, const stdfs::path& cache) {
  auto status = fs::file_system().stat(cache);
  // Any failure of stat counts as nothing cached, not only a missing file, and the download goes
  // on.
  if (!status) return false;
  // Comparing sizes first spares the hashing of a file that cannot match.
  if (static_cast<std::uint64_t>(status->st_size) == entry.archive_bytes) {
    VORLANE_ASSIGN_OR_RETURN(std::string digest, fs::file_sha256(cache));
    if (digest == entry.module_ref.archive_sha256) return true;
  }
  VORLANE_TRY(fs::as_result(fs::file_system().unlink(cache)));
  return false;
}

Result<vorlane_model::url::Url> checked_address(const CatalogEntry& entry) {
  // Tested before anything is requested, because stream_body later uses this size as the cap on
  // what it writes.
  if (entry.archive_bytes == 0 || entry.archive_bytes > package::kMaxArchiveBytes) {
    return fail("module_oversize", "Размер скачиваемого пакета недопустим");
  }
  auto url = vorlane_model::url::parse(entry.url);
  if (!url) return fail("module_download_url_invalid", "Некорректный адрес пакета");
  if (!vorlane_model::url::direct_https(*url)) {
    return fail("module_download_url_invalid", "Загрузка требует разрешённый HTTPS-адрес");
  }
  return std::move(*url);
}

// Both the request and the body reads use this to turn the client's cancellation into the code
// `cancelled`, which the installer records as a cancelled operation instead of a failed one.
bool is_cancellation(const vorlane_model::error::AppError& error) {
  return error.code == vorlane_http::codes::kCancelled;
}

Result<vorlane_http::Response> request_package(const vorlane_model::url::Url& url,
                                               const DownloadContext& context,
                                               const vorlane_model::import::CancelToken& cancel) {
  vorlane_http::ClientOptions options;
  options.time_outs.connect = std::chrono::seconds(10);
  options.time_outs.read = std::chrono::seconds(30);
  // Built for each request, since the entry's own origin is one of the places a redirect may lead
  // to.
  options.redirect_policy = redirect_policy(url, context.policy);
  options.test_ca_pem = context.test_ca_pem;
  auto client = vorlane_http::Client::create(std::move(options));
  if (!client) return fail("module_download_failed", "Не удалось подготовить загрузку");
  auto response = client->get(vorlane_http::Request{url, {}}, cancel);
  if (!response) {
    if (is_cancellation(response.error())) return fail("cancelled", kCancelledText);
    return fail("module_download_failed", "Не удалось скачать пакет модуля");
  }
  return response;
}

// Runs before the partial file is opened, so a refused response leaves the disk untouched. An
// undeclared length is accepted because stream_body counts the bytes itself.
Result<void> check_head(const vorlane_http::Response& response, const CatalogEntry& entry) {
  if (response.status() < 200 || response.status() > 299) {
    return fail("module_download_failed", "Сервер не вернул пакет модуля");
  }
  auto declared = response.declared_length();
  if (declared && *declared != entry.archive_bytes) {
    return fail("module_size_mismatch", "Размер ответа не соответствует каталогу");
  }
  return {};
}

// Bytes between two progress reports: a hundredth of the package, at most 1 MiB. A package of
// 5,000,000 bytes reports every 50,000, and one of 500 MiB every 1 MiB. Below 100 bytes the
// division would give 0, hence the fixed 1.
std::uint64_t reporting_step(std::uint64_t archive_bytes) {
  if (archive_bytes < 100) return 1;
  return std::min<std::uint64_t>(archive_bytes / 100, 1024 * 1024);
}

// Streams the body into `fd`, never past the entry's size, and returns the
// SHA-256 of the bytes written.
Result<std::string> stream_body(vorlane_http::Response& response, const CatalogEntry& entry, int fd,
                                const ProgressCallback& progress) {
  vorlane_model::crypto::Sha256 digest;
  const std::uint64_t step = reporting_step(entry.archive_bytes);
  std::uint64_t received = 0;
  std::uint64_t reported = 0;
  for (;;) {
    auto chunk = response.read();
    if (!chunk) {
      if (is_cancellation(chunk.error())) return fail("cancelled", kCancelledText);
      return fail("module_download_failed", "Загрузка пакета прервана");
    }
    if (chunk->empty()) break;
    if (received + chunk->size() < received) return fail("module_oversize", "Ответ слишком велик");
    received += chunk->size();
    // Checked before the write, so no byte of a chunk that passes the size reaches the file.
    if (received > entry.archive_bytes) {
      return fail("module_oversize", "Ответ превышает объявленный размер");
    }
    std::string_view bytes(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    VORLANE_TRY(fs::write_all(fd, bytes));
    digest.update(*chunk);
    // A chunk larger than several steps still gives a single report. The last bytes may go
    // unreported here; download reports the full size at the end.
    if (received - reported >= step) {
      VORLANE_TRY(progress(received));
      reported = received;
    }
  }
  // Longer bodies were refused in the loop, so this catches a body that ended early.
  if (received != entry.archive_bytes) return fail("module_size_mismatch", "Скачан неполный пакет");
  return digest.finish_hex();
}

// The partial file, created or truncated, holding the whole checked body
// and flushed; returns the body's SHA-256.
Result<std::string> fetch_into(const stdfs::path& part, vorlane_http::Response& response,
                               const CatalogEntry& entry, const ProgressCallback& progress) {
  // Truncation drops what an earlier attempt left, as each transfer starts again from the first
  // byte.
  VORLANE_ASSIGN_OR_RETURN(
      fs::UniqueFd fd,
      fs::as_result(fs::file_system().open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)));
  VORLANE_ASSIGN_OR_RETURN(std::string digest, stream_body(response, entry, fd.get(), progress));
  // Must come before the rename, or a crash could leave the cache name on a file whose data never
  // reached the disk.
  VORLANE_TRY(fs::full_flush(fd.get()));
  return digest;
}

// Moves the flushed partial file into place and flushes the folder, so the
// cache name only ever names a complete package.
Result<void> publish(const CachePaths& paths) {
  stdfs::path folder = paths.cache.parent_path();
  // A bare file name has no parent to flush afterwards, so it is refused while nothing has been
  // moved yet.
  if (folder.empty()) return fail("module_path_invalid", "Нет каталога загрузки");
  VORLANE_TRY(fs::rename_exclusive(paths.part, paths.cache));
  fs::step(kDownloadRenamedStep);
  return fs::sync_directory(folder);
}

}  // namespace

Result<stdfs::path> download(const CatalogEntry& entry, const DownloadContext& context,
                             const vorlane_model::import::CancelToken& cancel,
                             const ProgressCallback& progress) {
  // Comes before the cache lookup, so a cancelled operation does not get even a package that is
  // already there.
  VORLANE_TRY(cancel.check());
  VORLANE_ASSIGN_OR_RETURN(CachePaths paths, cache_paths(entry, context.downloads_folder));
  VORLANE_ASSIGN_OR_RETURN(bool reused, reuse_cached(entry, paths.cache));
  if (reused) return paths.cache;
  VORLANE_ASSIGN_OR_RETURN(vorlane_model::url::Url url, checked_address(entry));
  VORLANE_ASSIGN_OR_RETURN(vorlane_http::Response response, request_package(url, context, cancel));
  VORLANE_TRY(check_head(response, entry));
  VORLANE_ASSIGN_OR_RETURN(std::string digest, fetch_into(paths.part, response, entry, progress));
  // A body with the right size but the wrong hash stops here and stays under its partial name.
  if (digest != entry.module_ref.archive_sha256) {
    return fail("module_hash_mismatch", "Хеш скачанного пакета не соответствует каталогу");
  }
  VORLANE_TRY(publish(paths));
  // If this report fails, the package is already in place and a later call can reuse it.
  VORLANE_TRY(progress(entry.archive_bytes));
  return paths.cache;
}

}  // namespace vorlane_modules::download
