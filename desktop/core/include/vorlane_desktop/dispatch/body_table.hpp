#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "vorlane_desktop/dispatch/command_call.hpp"

namespace vorlane_desktop::dispatch {

// The bodies of the named commands, filled once at start-up by each owner
// (the library commands, the working folder, the module and Core update
// services) and read-only afterwards, so lookups need no lock.
class BodyTable {
 public:
  using Body = std::variant<TaskBody, InlineBody>;

  // Binds `name` to its body; false when the name already has one.
  bool add(std::string name, Body body) { return bodies_.try_emplace(std::move(name), std::move(body)).second; }

  [[nodiscard]] const Body* find(std::string_view name) const {
    auto found = bodies_.find(name);
    return found == bodies_.end() ? nullptr : &found->second;
  }
  [[nodiscard]] std::size_t size() const { return bodies_.size(); }

 private:
  std::map<std::string, Body, std::less<>> bodies_;
};

}  // namespace vorlane_desktop::dispatch
