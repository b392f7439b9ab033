#pragma once

#include <nlohmann/json.hpp>

namespace vorlane_model::json {

// The in-memory JSON tree. Its objects are std::maps, so each key is held once
// and text made from a value lists the keys in ascending byte order.
using Value = nlohmann::json;

}  // namespace vorlane_model::json
