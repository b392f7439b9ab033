#pragma once

#include <string_view>

#include "vorlane_desktop/shell/process_spawner.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::shell {

// The system opener, which hands an address to the user's browser. It comes
// with xdg-utils, which a bare system may lack.
inline constexpr std::string_view kSystemOpener = "/usr/bin/xdg-open";
inline constexpr const char* kOpenerMissingMessage =
    "Не найдена программа для открытия ссылок: установите пакет xdg-utils";

// Opens `address` in the user's browser: the opener started with the
// address's text as its one argument, not waited for. Whoever calls, only an
// http or https address with a host gets there: the opener would just as
// well open a local file or start a handler of another scheme, so anything
// else is refused with `unsafe_external_url` "Неподдерживаемая внешняя
// ссылка" and nothing starts. An opener that is not installed is
// `opener_missing` with the message above, so the user learns what to
// install; any other failure to start it uses the file-system conversion.
[[nodiscard]] vorlane_model::error::Result<void> launch_url(const vorlane_model::url::Url& address,
                                                            ProcessSpawner& spawner);

}  // namespace vorlane_desktop::shell
