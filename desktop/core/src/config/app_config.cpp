#include "vorlane_desktop/config/app_config.hpp"

#include "vorlane_desktop/config/build_settings.hpp"

namespace vorlane_desktop::config {

namespace {

constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1420/";
constexpr std::string_view kDevServerOrigin = "http://127.0.0.1:1420";
}  // namespace

std::optional<std::string_view> dev_server_url() {
  if (!kDevServerBuild) return std::nullopt;
  return kDevServerUrl;
}

bool is_app_origin(std::string_view origin) {
  return origin == kAppOrigin || (kDevServerBuild && origin == kDevServerOrigin);
}

std::string_view updater_public_key() {
  return kUpdaterPublicKey;
}

}  // namespace vorlane_desktop::config
