#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_desktop::config {

// The command permissions, settled when the program is built: the page of
// the window "main" may call 56 of the 63 application commands and four
// functions of the desktop layer itself; the seven testing hooks and every
// other function are granted to no window. Nothing changes them at run time.

struct ApplicationCommand {
  std::string_view name;
  bool granted_to_main = false;
};

// The 63 application commands in byte order of their names.
inline constexpr std::array<ApplicationCommand, 63> kApplicationCommands = {{
    {"cancel_core_update", true},
    {"cancel_job", true},
    {"cancel_module_operation", true},
    {"cancel_search", true},
    {"check_core_update", true},
    {"check_module_updates", true},
    {"choose_working_folder", true},
    {"cleanup", true},
    {"cleanup_size", true},
    {"clear_job_artifacts", true},
    {"confirm_core_health", true},
    {"core_update_status", true},
    {"disable_module", true},
    {"get_job", true},
    {"get_module_operation", true},
    {"host_info", true},
    {"install_core_update", true},
    {"install_online_core_update", true},
    {"list_dictionaries", true},
    {"list_groups", true},
    {"list_jobs", true},
    {"list_modules", true},
    {"module_call", true},
    {"module_cancel_call", true},
    {"module_close", true},
    {"module_converter", true},
    {"module_events", true},
    {"module_open_ui", true},
    {"module_probe_requests", true},
    {"module_reader", true},
    {"module_ready", true},
    {"module_release", true},
    {"module_save_state", true},
    {"module_ui_payload", true},
    {"module_view_state", true},
    {"move_working_folder", true},
    {"open_donation", true},
    {"open_entry", true},
    {"open_external", true},
    {"plan_core_update", true},
    {"plan_module_update", true},
    {"prepare_core_update", true},
    {"rebuild_search", true},
    {"release_article", true},
    {"remove_module", true},
    {"resolve_link", true},
    {"restart_core", true},
    {"retry_job", true},
    {"rollback_module_activation", true},
    {"rollback_modules", true},
    {"save_group", true},
    {"search_entries", true},
    {"select_import_sources", true},
    {"start_import", true},
    {"start_module_operation", true},
    {"validation_core_files", false},
    {"validation_core_plan", false},
    {"validation_finish", false},
    {"validation_module_package", false},
    {"validation_probe_module", false},
    {"validation_rollback_modules", false},
    {"validation_source", false},
    {"working_folder", true},
}};

// A function of the desktop layer the page may use, the key a call names it
// by and the permission of its group that grants it.
struct FrameworkFunction {
  std::string_view key;
  std::string_view permission;
};

// Listening for the window's focus and drag-and-drop events, and the
// toolbar's drag region (move the window, double click to maximise).
inline constexpr std::array<FrameworkFunction, 4> kFrameworkFunctions = {{
    {"plugin:event|listen", "core:event:allow-listen"},
    {"plugin:event|unlisten", "core:event:allow-unlisten"},
    {"plugin:window|internal_toggle_maximize", "core:window:allow-internal-toggle-maximize"},
    {"plugin:window|start_dragging", "core:window:allow-start-dragging"},
}};

// One permission of the application's manifest: "allow-<name>" allows its
// command, "deny-<name>" refuses it (the name with hyphens for underscores).
struct Permission {
  std::string identifier;
  std::vector<std::string> allows;
  std::vector<std::string> denies;

  friend bool operator==(const Permission&, const Permission&) = default;
};

// The 126 permissions in byte order of their identifiers.
[[nodiscard]] std::vector<Permission> permission_manifest();

// The one capability: window "main" only (no wildcard), pages of the
// application's own origin only, the permissions it lists.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool local_only = true;
  std::vector<std::string> permissions;
};
[[nodiscard]] Capability main_capability();

// One grant of a command key: the window pattern and the page context.
struct Grant {
  std::string window;
  bool local_only = true;

  friend bool operator==(const Grant&, const Grant&) = default;
};

// The grants the program carries: 60 keys (the 56 granted commands and the
// four framework functions) in byte order, one grant each.
[[nodiscard]] const std::map<std::string, Grant, std::less<>>& resolved_grants();

// Decides a call from the page of the application's own origin (the bridge
// refuses every other page before asking): nothing when `window_label` may
// call `command`, else the text the caller receives,
// "Command <command> not allowed by ACL". A name that no command has is not
// granted either, so it gets the same text.
[[nodiscard]] std::optional<std::string> check_permission(std::string_view window_label,
                                                          std::string_view command);

}  // namespace vorlane_desktop::config
