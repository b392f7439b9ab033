#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_desktop/dispatch/body_table.hpp"
#include "vorlane_desktop/service/external_request.hpp"
#include "vorlane_desktop/shell/process_spawner.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/search/search_assist.hpp"
#include "vorlane_model/url/url.hpp"
#include "vorlane_module_contracts/manifest/import_binding.hpp"

namespace vorlane_desktop::commands {

// The two built-in donation pages: the English one for the language code
// "en" exactly, the default one for every other code and for none.
struct DonationPages {
  std::string_view english;
  std::string_view fallback;
};
inline constexpr DonationPages kDonationPages{
    "https://brindlow.ru/vorlane/donate/en",
    "https://brindlow.ru/vorlane/donate",
};

// The page for `language`, parsed; `donation_unavailable` "Некорректная
// ссылка для пожертвований" unless it is an https address with a host and
// without user name or password.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::url::Url> donation_url(
    const std::optional<std::string>& language, const DonationPages& pages = kDonationPages);

// Opens the link of an article when the engine resolves it to an external
// address: the resolution's errors pass unchanged, any other outcome is
// `unsafe_external_url` "Нужна проверенная внешняя ссылка" and nothing
// starts. Blocking: reads the article's package.
[[nodiscard]] vorlane_model::error::Result<void> open_external(
    const vorlane_host::library::LibraryService& articles, const service::ExternalRequest& request,
    shell::ProcessSpawner& spawner);

// The `data` of a host_info reply, keys in byte order.
struct HostInfo {
  // The engine's binding for "import.dsl", absent when its importer
  // refuses to give one (never more than one element).
  std::vector<vorlane_module_contracts::manifest::ImportBinding> capabilities;
  std::string name;
  vorlane_model::search::SearchAssist search_assist;
  std::string version;
};

// What `host_info` answers: the importer's binding (a refusal only empties
// the list) and, on the first call in the process, the start of the
// morphology preload.
[[nodiscard]] HostInfo host_info(const vorlane_host::Host& engine);

// host_info (task), open_external (task; the resolution and the start of the
// opener on the blocking pool) and open_donation (task). The opener is
// started through the shell::ProcessSpawner of the shared state when there
// is one, else through the system's.
void add_shell_commands(dispatch::BodyTable& table);

}  // namespace vorlane_desktop::commands

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::commands::HostInfo> {
  static void write(JsonWriter& out, const vorlane_desktop::commands::HostInfo& info);
};

}  // namespace vorlane_model::json
