/*
 * Opens a web address with the system opener, refusing other schemes and addresses without a host.
 */
#include "vorlane_desktop/shell/launch_url.hpp"

#include <filesystem>

namespace vorlane_desktop::shell {

vorlane_model::error::Result<void> launch_url(const vorlane_model::url::Url& address,
                                              ProcessSpawner& spawner) {
  // An exact comparison, so the scheme must already be in lower case.
  const bool web = address.scheme == "http" || address.scheme == "https";
  if (!web || !address.host || address.host->empty())
    return vorlane_model::error::fail("unsafe_external_url", "Неподдерживаемая внешняя ссылка");
  auto started = spawner.spawn(std::filesystem::path(kSystemOpener), address.href());
  // A missing program gets its own message. Success means that the opener started, not that a page
  // opened.
  if (!started && started.error().code == "file_not_found")
    return vorlane_model::error::fail("opener_missing", kOpenerMissingMessage);
  return started;
}

}  // namespace vorlane_desktop::shell
