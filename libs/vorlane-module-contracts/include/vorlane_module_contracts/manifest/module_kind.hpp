#pragma once

#include <array>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_contracts::manifest {

// A web panel inside the main window, or an executable started as a child
// process and spoken to over the line protocol.
enum class ModuleKind { ui, worker };

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

template <>
struct EnumNames<vorlane_module_contracts::manifest::ModuleKind> {
  static constexpr std::string_view type_name = "ModuleKind";
  static constexpr std::array<std::string_view, 2> names = {"ui", "worker"};
};

}  // namespace vorlane_model::json
