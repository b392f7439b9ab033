#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vorlane_desktop::dispatch {

// How a command's body runs.
enum class RunMode {
  task,           // a task on the async runtime; the dispatcher returns at once
  task_and_pool,  // a task that moves its blocking work to the runtime's pool
  inline_reply,   // runs inside the dispatcher call, answered before it returns
};

// Which window the built-in command permissions let call a command.
enum class Window { none, main };

// Where a command's body lives; the module and Core update commands answer
// from their own services, which may be absent in a build.
enum class BodyOwner { desktop, module_ui_host, module_operations, core_update };

struct CommandEntry {
  std::string_view name;
  RunMode runs;
  BodyOwner owner;
  Window granted_to;
};

// Every command the page can name, in the order of the registration list.
// The permissions are decided by the configuration, not here; this column
// says what the configuration grants, so the two can be checked against each
// other.
inline constexpr std::array<CommandEntry, 63> kCommands = {{
    {"validation_probe_module", RunMode::task, BodyOwner::module_ui_host, Window::none},
    {"validation_rollback_modules", RunMode::task, BodyOwner::module_ui_host, Window::none},
    {"module_probe_requests", RunMode::task, BodyOwner::module_ui_host, Window::main},
    {"module_events", RunMode::task_and_pool, BodyOwner::module_ui_host, Window::main},
    {"module_view_state", RunMode::task, BodyOwner::module_ui_host, Window::main},
    {"module_save_state", RunMode::task, BodyOwner::module_ui_host, Window::main},
    {"module_ready", RunMode::task_and_pool, BodyOwner::module_ui_host, Window::main},
    {"module_cancel_call", RunMode::task, BodyOwner::module_ui_host, Window::main},
    {"module_release", RunMode::task_and_pool, BodyOwner::module_ui_host, Window::main},
    {"module_close", RunMode::task_and_pool, BodyOwner::module_ui_host, Window::main},
    {"module_call", RunMode::task_and_pool, BodyOwner::module_ui_host, Window::main},
    {"module_open_ui", RunMode::task_and_pool, BodyOwner::module_ui_host, Window::main},
    {"module_ui_payload", RunMode::task_and_pool, BodyOwner::module_ui_host, Window::main},
    {"module_converter", RunMode::task_and_pool, BodyOwner::module_ui_host, Window::main},
    {"module_reader", RunMode::task_and_pool, BodyOwner::module_ui_host, Window::main},
    {"validation_finish", RunMode::task, BodyOwner::desktop, Window::none},
    {"validation_source", RunMode::task, BodyOwner::desktop, Window::none},
    {"open_external", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"cleanup", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"cleanup_size", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"rebuild_search", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"resolve_link", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"release_article", RunMode::task, BodyOwner::desktop, Window::main},
    {"open_entry", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"cancel_search", RunMode::task, BodyOwner::desktop, Window::main},
    {"search_entries", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"save_group", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"list_groups", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"list_dictionaries", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"clear_job_artifacts", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"retry_job", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"list_jobs", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"get_job", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"cancel_job", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"start_import", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"select_import_sources", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"open_donation", RunMode::task, BodyOwner::desktop, Window::main},
    {"move_working_folder", RunMode::task_and_pool, BodyOwner::desktop, Window::main},
    {"choose_working_folder", RunMode::task, BodyOwner::desktop, Window::main},
    {"working_folder", RunMode::inline_reply, BodyOwner::desktop, Window::main},
    {"host_info", RunMode::task, BodyOwner::desktop, Window::main},
    {"remove_module", RunMode::task_and_pool, BodyOwner::module_operations, Window::main},
    {"rollback_module_activation", RunMode::task, BodyOwner::module_operations, Window::main},
    {"disable_module", RunMode::task, BodyOwner::module_operations, Window::main},
    {"rollback_modules", RunMode::task, BodyOwner::module_operations, Window::main},
    {"cancel_module_operation", RunMode::task, BodyOwner::module_operations, Window::main},
    {"get_module_operation", RunMode::task_and_pool, BodyOwner::module_operations, Window::main},
    {"start_module_operation", RunMode::task, BodyOwner::module_operations, Window::main},
    {"check_module_updates", RunMode::task, BodyOwner::module_operations, Window::main},
    {"plan_module_update", RunMode::task_and_pool, BodyOwner::module_operations, Window::main},
    {"list_modules", RunMode::task_and_pool, BodyOwner::module_operations, Window::main},
    {"validation_module_package", RunMode::task, BodyOwner::module_operations, Window::none},
    {"confirm_core_health", RunMode::task, BodyOwner::core_update, Window::main},
    {"validation_core_files", RunMode::task, BodyOwner::core_update, Window::none},
    {"validation_core_plan", RunMode::task, BodyOwner::core_update, Window::none},
    {"restart_core", RunMode::task, BodyOwner::core_update, Window::main},
    {"install_core_update", RunMode::task, BodyOwner::core_update, Window::main},
    {"cancel_core_update", RunMode::task, BodyOwner::core_update, Window::main},
    {"prepare_core_update", RunMode::task, BodyOwner::core_update, Window::main},
    {"plan_core_update", RunMode::task, BodyOwner::core_update, Window::main},
    {"install_online_core_update", RunMode::task, BodyOwner::core_update, Window::main},
    {"check_core_update", RunMode::task, BodyOwner::core_update, Window::main},
    {"core_update_status", RunMode::task_and_pool, BodyOwner::core_update, Window::main},
}};

// The shortest and longest names ("cleanup"/"get_job" and
// "validation_rollback_modules"); anything outside is unknown at once.
inline constexpr std::size_t kShortestName = 7;
inline constexpr std::size_t kLongestName = 27;

// The entry of exactly this name (bytes, case and all), or null.
[[nodiscard]] const CommandEntry* find_command(std::string_view name);

}  // namespace vorlane_desktop::dispatch
