#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vorlane_http/client.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_modules::catalog {

// Downloads one small file whole: the body of a GET of `address` with the
// caller's client, at most `limit` bytes (exactly `limit` is accepted). It
// blocks; the caller runs it off the interface thread. `cancel` is checked
// before the request and before every body chunk, and a cancelled transfer
// fails with the token's own error. The buffer never grows beyond `limit`.
//
// Errors (not retryable, no job id, details null):
//   module_catalog_url_invalid      "Некорректный адрес каталога" (not a URL),
//                                   "Укажите прямой HTTPS-адрес каталога и подписи"
//   module_catalog_download_failed  "Не удалось скачать каталог или подпись" (no response),
//                                   "Сервер не вернул каталог или подпись" (any status
//                                   outside 200-299: a redirect the client did not
//                                   follow is not the file either),
//                                   "Передача каталога прервана" (the body failed)
//   module_catalog_oversize         "Каталог или подпись превышают допустимый размер"
//   cancelled                       "Операция отменена"
[[nodiscard]] vorlane_model::error::Result<std::string> fetch_small(
    const vorlane_http::Client& client, std::string_view address, std::size_t limit,
    const vorlane_model::import::CancelToken& cancel);

}  // namespace vorlane_modules::catalog
