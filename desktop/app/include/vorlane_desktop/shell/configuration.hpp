#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_desktop/dispatch/body_table.hpp"
#include "vorlane_desktop_platform/app/window_spec.hpp"
#include "vorlane_desktop_platform/bridge/command_gate.hpp"

namespace vorlane_desktop::shell {

// The built-in configuration in the form the desktop layer takes it.
struct Configuration {
  std::string product_name;
  std::string version;
  // The page's policy for one load, given that load's script nonce.
  std::function<std::optional<std::string>(std::string_view nonce)> served_policy;
  // From the configuration's one window entry, "main". The window keeps
  // GTK's own title bar, so no title-bar script is added.
  platform::WindowSpec main_window;
  platform::PermissionCheck permitted;
};

[[nodiscard]] Configuration built_in_configuration();

// Every command body of the program, each owner's group added once.
[[nodiscard]] dispatch::BodyTable command_bodies();

}  // namespace vorlane_desktop::shell
