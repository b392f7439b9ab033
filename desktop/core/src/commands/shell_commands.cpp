/*
 * Answers three shell commands: a description of the host, the opening of an external link from an
 * article and the opening of the donation page. Each body decodes its request first and answers
 * with the error of the first step that fails. Both opening commands end in shell::launch_url with
 * the same choice of process spawner. The page names an external link only by origin and link id,
 * so the address that is launched comes from the article library and not from the request.
 */
#include "vorlane_desktop/commands/shell_commands.hpp"

#include <memory>
#include <variant>

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/commands/library_access.hpp"
#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/external_request.hpp"
#include "vorlane_desktop/shell/launch_url.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_search/morphology/loading.hpp"

namespace vorlane_desktop::service {
namespace {
using vorlane_model::json::field;
// The strings are the JSON keys. The codec below reads and writes through this one table, so the
// two directions stay in step.
constexpr auto kExternalRequest =
    vorlane_model::json::record_fields("ExternalRequest", field("origin", &ExternalRequest::origin),
                                       field("link_id", &ExternalRequest::link_id));
}  // namespace
}  // namespace vorlane_desktop::service

namespace vorlane_model::json {

void Codec<vorlane_desktop::service::ExternalRequest>::write(
    JsonWriter& out, const vorlane_desktop::service::ExternalRequest& request) {
  vorlane_desktop::service::kExternalRequest.write(out, request);
}

JsonResult<vorlane_desktop::service::ExternalRequest>
Codec<vorlane_desktop::service::ExternalRequest>::read(const Node& node) {
  return vorlane_desktop::service::kExternalRequest.read(node);
}

void Codec<vorlane_desktop::commands::HostInfo>::write(
    JsonWriter& out, const vorlane_desktop::commands::HostInfo& info) {
  ObjectWriter(out)
      .field("capabilities", info.capabilities)
      .field("name", info.name)
      .field("search_assist", info.search_assist)
      .field("version", info.version);
}

}  // namespace vorlane_model::json

namespace vorlane_desktop::commands {

namespace {

using dispatch::CommandAnswer;
using dispatch::CommandCall;
using dispatch::CommandContext;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

constexpr std::string_view kHostName = "Vorlane";

// A spawner registered in the shared state takes the place of the system one. The result is a
// reference, so a registered spawner must live for as long as the caller uses it.
shell::ProcessSpawner& spawner_of(const CommandContext& context) {
  auto registered = context.state.find<shell::ProcessSpawner>();
  return registered ? *registered : shell::system_spawner();
}

asio::awaitable<CommandAnswer> host_info_body(CommandContext& context, CommandCall call) {
  auto request = open_request<service::NoData>(call);
  if (!request) co_return request.error();
  auto engine = borrow_engine(context.state);
  if (!engine) co_return failure(std::move(engine).error());
  // The first star opens the Result, the second what was borrowed; the local `engine` holds it
  // until the reply is built.
  co_return reply(Result<HostInfo>(host_info(**engine)));
}

asio::awaitable<CommandAnswer> open_external_body(CommandContext& context, CommandCall call) {
  auto request = open_request<service::ExternalRequest>(call);
  if (!request) co_return request.error();
  auto articles = borrow_articles(context.state);
  if (!articles) co_return failure(std::move(articles).error());
  // Chosen before the work is handed over, so the closure needs no access to the context. It owns
  // the articles and the request, and refers only to the spawner.
  shell::ProcessSpawner& spawner = spawner_of(context);
  // A named local: g++ 12 destroys a lambda temporary inside a co_await
  // expression twice.
  auto work = [reader = std::move(*articles), link = std::move(*request), &spawner] {
    return open_external(*reader, link, spawner);
  };
  auto outcome = co_await runtime::blocking(context.runtime, std::move(work));
  co_return reply(std::move(outcome));
}

asio::awaitable<CommandAnswer> open_donation_body(CommandContext& context, CommandCall call) {
  // The language may be empty: the request still succeeds and leads to the fallback page.
  auto language = open_request<std::optional<std::string>>(call);
  if (!language) co_return language.error();
  auto address = donation_url(*language);
  if (!address) co_return failure(std::move(address).error());
  co_return reply(shell::launch_url(*address, spawner_of(context)));
}

}  // namespace

Result<vorlane_model::url::Url> donation_url(const std::optional<std::string>& language,
                                             const DonationPages& pages) {
  // Only the exact string "en" picks the English page. "EN", "ru" and an empty optional all
  // compare unequal and get the fallback.
  const std::string_view chosen = language == "en" ? pages.english : pages.fallback;
  auto address = vorlane_model::url::parse(chosen);
  // The order matters: the parse result is tested before it is dereferenced, and the host is
  // tested for presence before emptiness. An http page, for instance, parses but stops at the
  // scheme test; a user name or password in the address is refused as well.
  if (!address || address->scheme != "https" || !address->host || address->host->empty() ||
      !address->username.empty() || !address->password.empty())
    return fail("donation_unavailable", "Некорректная ссылка для пожертвований");
  return std::move(*address);
}

Result<void> open_external(const vorlane_host::library::LibraryService& articles,
                           const service::ExternalRequest& request,
                           shell::ProcessSpawner& spawner) {
  using vorlane_model::article::LinkResolution;
  // An error from the library leaves the function here, with its own code, before anything is
  // launched.
  VORLANE_ASSIGN_OR_RETURN(auto resolution, articles.resolve_link(request.origin, request.link_id));
  // The outcome is a variant, and get_if gives null when it holds something other than an external
  // link. Such a link is refused before any address is read.
  const auto* external = std::get_if<LinkResolution::External>(&resolution.outcome);
  if (external == nullptr) return fail("unsafe_external_url", "Нужна проверенная внешняя ссылка");
  auto address = vorlane_model::url::parse(external->url);
  if (!address) return fail("unsafe_external_url", "Неподдерживаемая внешняя ссылка");
  return shell::launch_url(*address, spawner);
}

HostInfo host_info(const vorlane_host::Host& engine) {
  // The values are set by position, so they depend on the order of HostInfo's members: empty
  // capabilities, the name, two true flags for search_assist, then the version.
  HostInfo info{{}, std::string(kHostName), {true, true}, std::string(config::kVersion)};
  // An engine without an import binding is no error; the capabilities then stay an empty list.
  if (auto binding = engine.import_binding()) info.capabilities.push_back(std::move(*binding));
  // A side effect of asking for the host description: nothing in the reply depends on it.
  vorlane_search::morphology::preload_morphology();
  return info;
}

void add_shell_commands(dispatch::BodyTable& table) {
  table.add("host_info", dispatch::TaskBody(host_info_body));
  table.add("open_external", dispatch::TaskBody(open_external_body));
  table.add("open_donation", dispatch::TaskBody(open_donation_body));
}

}  // namespace vorlane_desktop::commands
