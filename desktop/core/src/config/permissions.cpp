/*
 * Derives the permission manifest, the main window's capability and the run-time grants from the
 * same two tables, so a changed command entry reaches all three. The manifest holds an allow and a
 * deny permission for each command, granted or not. The capability and the grants take only
 * commands marked granted_to_main, plus the framework functions.
 */
#include "vorlane_desktop/config/permissions.hpp"

#include <algorithm>

#include "vorlane_desktop/config/app_config.hpp"

namespace vorlane_desktop::config {

namespace {

// "open_external" becomes "open-external", which allow_identifier turns into
// "allow-open-external".
std::string hyphenated(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::string allow_identifier(std::string_view command) {
  return "allow-" + hyphenated(command);
}

}  // namespace

std::vector<Permission> permission_manifest() {
  std::vector<Permission> manifest;
  manifest.reserve(2 * kApplicationCommands.size());
  for (const auto& command : kApplicationCommands)
    manifest.push_back({allow_identifier(command.name), {std::string(command.name)}, {}});
  for (const auto& command : kApplicationCommands)
    manifest.push_back({"deny-" + hyphenated(command.name), {}, {std::string(command.name)}});
  // Makes the order depend on the identifiers alone, not on the order of the command table.
  std::sort(manifest.begin(), manifest.end(),
            [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; });
  return manifest;
}

Capability main_capability() {
  Capability capability{"main", {std::string(kMainWindow.label)}, true, {}};
  for (const auto& command : kApplicationCommands) {
    if (command.granted_to_main) capability.permissions.push_back(allow_identifier(command.name));
  }
  for (const auto& function : kFrameworkFunctions)
    capability.permissions.emplace_back(function.permission);
  return capability;
}

const std::map<std::string, Grant, std::less<>>& resolved_grants() {
  // Built once, on the first call; C++ makes that safe when several threads arrive together. The
  // map is const afterwards, so the returned reference stays valid.
  static const auto grants = [] {
    std::map<std::string, Grant, std::less<>> out;
    const Grant main{std::string(kMainWindow.label), true};
    for (const auto& command : kApplicationCommands) {
      if (command.granted_to_main) out.emplace(command.name, main);
    }
    for (const auto& function : kFrameworkFunctions) out.emplace(function.key, main);
    return out;
  }();
  return grants;
}

std::optional<std::string> check_permission(std::string_view window_label,
                                            std::string_view command) {
  const auto& grants = resolved_grants();
  auto found = grants.find(command);
  // No value means the call is allowed. A command granted to main but called from another window
  // gets the same text as an unknown one.
  if (found != grants.end() && found->second.window == window_label) return std::nullopt;
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace vorlane_desktop::config
