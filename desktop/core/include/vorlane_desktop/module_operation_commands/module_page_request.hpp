#pragma once

#include "vorlane_desktop/module_operations/module_page.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::json {

// The data of `list_modules` ("struct ModulePageRequest"): an object whose
// keys ("cursor", "module_id", "include") may each be absent or null, or
// the array of exactly the three values.
template <>
struct Codec<vorlane_desktop::module_operations::ModulePageRequest> {
  static JsonResult<vorlane_desktop::module_operations::ModulePageRequest> read(const Node& node);
};

}  // namespace vorlane_model::json
