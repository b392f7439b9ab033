/*
 * Turns the constants of `config` into the values the application is built from, and gathers the
 * command bodies into one table. `run` asks for the two separately. The configuration comes first,
 * on a thread with a large stack, since it is needed to create the application; the table follows
 * once the application exists and goes to the dispatcher.
 */
#include "vorlane_desktop/shell/configuration.hpp"

#include "vorlane_desktop/commands/library_commands.hpp"
#include "vorlane_desktop/commands/module_placeholder_commands.hpp"
#include "vorlane_desktop/commands/shell_commands.hpp"
#include "vorlane_desktop/commands/validation_hooks.hpp"
#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop/config/permissions.hpp"
#include "vorlane_desktop/working_folder/working_folder_commands.hpp"

namespace vorlane_desktop::shell {

namespace {

platform::WindowSpec main_window() {
  const auto& entry = config::kMainWindow;
  platform::WindowSpec window;
  window.label = std::string(entry.label);
  window.title = std::string(entry.title);
  window.size = {static_cast<int>(entry.size.width), static_cast<int>(entry.size.height)};
  window.minimum_size = platform::WindowSize{static_cast<int>(entry.minimum_size.width),
                                             static_cast<int>(entry.minimum_size.height)};
  window.content_path = std::string(entry.page);
  return window;
}

}  // namespace

Configuration built_in_configuration() {
  Configuration configuration;
  configuration.product_name = std::string(config::kProductName);
  configuration.version = std::string(config::kVersion);
  configuration.served_policy = [](std::string_view nonce) { return config::served_policy(nonce); };
  configuration.main_window = main_window();
  // The order flips here: the callback gets the command first, while `check_permission` takes the
  // window label first. Its result holds a value when the command is refused, so an empty one
  // means permitted.
  configuration.permitted = [](std::string_view command, std::string_view window_label) {
    return !config::check_permission(window_label, command).has_value();
  };
  return configuration;
}

dispatch::BodyTable command_bodies() {
  dispatch::BodyTable table;
  commands::add_library_commands(table);
  commands::add_module_placeholder_commands(table);
  working_folder::add_working_folder_commands(table);
  commands::add_shell_commands(table);
  commands::add_validation_commands(table);
  return table;
}

}  // namespace vorlane_desktop::shell
