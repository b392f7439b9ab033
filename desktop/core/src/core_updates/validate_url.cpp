/*
 * Parses an address and returns it when direct_https accepts it too; both failures carry the code
 * core_url_invalid and differ in their message alone, so code cannot tell them apart by the code.
 */
#include "vorlane_desktop/core_updates/validate_url.hpp"

#include "vorlane_model/url/direct_https.hpp"

namespace vorlane_desktop::core_updates {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

Result<vorlane_model::url::Url> validate_url(std::string_view text) {
  auto url = vorlane_model::url::parse(text);
  if (!url) return fail("core_url_invalid", "Некорректный адрес обновления Core");
  if (!vorlane_model::url::direct_https(*url)) {
    return fail("core_url_invalid", "Обновление Core требует HTTPS без credentials и fragment");
  }
  return std::move(*url);
}

}  // namespace vorlane_desktop::core_updates
