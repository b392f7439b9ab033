/*
 * Downloads one small body into memory under a byte limit that the caller sets. The address is
 * checked before a request is built, then the status and the declared length before the body is
 * read, and the limit is applied again to each chunk because a response may declare no length.
 * Failures carry catalog error codes, but a fired cancel token reports its own error.
 */
#include "vorlane_modules/catalog/fetch_small.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/url/direct_https.hpp"

namespace vorlane_modules::catalog {
namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

constexpr const char* kDownloadFailed = "module_catalog_download_failed";

std::unexpected<vorlane_model::error::AppError> oversize() {
  return fail("module_catalog_oversize", "Каталог или подпись превышают допустимый размер");
}

// A transfer that failed because the token fired reports the token's error,
// whatever the client called it.
std::unexpected<vorlane_model::error::AppError> failed(const CancelToken& cancel,
                                                       const char* message) {
  if (cancel.is_cancelled()) return CancelToken::cancelled_error();
  return fail(kDownloadFailed, message);
}

Result<vorlane_http::Request> request_for(std::string_view address) {
  auto url = vorlane_model::url::parse(address);
  if (!url) return fail("module_catalog_url_invalid", "Некорректный адрес каталога");
  if (!vorlane_model::url::direct_https(*url)) {
    return fail("module_catalog_url_invalid", "Укажите прямой HTTPS-адрес каталога и подписи");
  }
  return vorlane_http::Request{std::move(*url), {}};
}

// Appends without letting the buffer's capacity pass `limit`.
void append_bounded(std::string& body, std::span<const std::uint8_t> chunk, std::size_t limit) {
  const std::size_t needed = body.size() + chunk.size();  // at most limit
  if (needed > body.capacity()) {
    // Doubling keeps the number of reallocations low, and testing against half the limit first
    // avoids an overflow. With a limit of 1000 and a capacity of 600 this asks for 1000 rather
    // than 1200.
    const std::size_t doubled = body.capacity() > limit / 2 ? limit : 2 * body.capacity();
    body.reserve(std::max(needed, doubled));
  }
  body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
}

Result<std::string> read_body(vorlane_http::Response& response, std::size_t limit,
                              const CancelToken& cancel) {
  std::string body;
  for (;;) {
    // Checked before each read, so a token that fires between two chunks ends the transfer.
    VORLANE_TRY(cancel.check());
    auto chunk = response.read();
    if (!chunk) return failed(cancel, "Передача каталога прервана");
    // An empty chunk marks the end of the body; a response with no content therefore yields an
    // empty string, not an error.
    if (chunk->empty()) return body;
    // body.size() never exceeds limit, so the difference cannot wrap.
    if (chunk->size() > limit - body.size()) return oversize();
    append_bounded(body, *chunk, limit);
  }
}

}  // namespace

Result<std::string> fetch_small(const vorlane_http::Client& client, std::string_view address,
                                std::size_t limit, const CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(auto request, request_for(address));
  VORLANE_TRY(cancel.check());
  auto response = client.get(request, cancel);
  if (!response) return failed(cancel, "Не удалось скачать каталог или подпись");
  // A redirect that the client did not follow fails here too.
  if (response->status() < 200 || response->status() > 299) {
    return fail(kDownloadFailed, "Сервер не вернул каталог или подпись");
  }
  // Refuses an oversized body before reading any of it. A missing length passes, since read_body
  // still counts what arrives.
  if (const auto declared = response->declared_length(); declared && *declared > limit) {
    return oversize();
  }
  return read_body(*response, limit, cancel);
}

}  // namespace vorlane_modules::catalog
