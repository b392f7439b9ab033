#pragma once

#include "vorlane_model/json/value.hpp"

namespace vorlane_model::json {

// Wipes every string value inside `value` (text::wipe), keeping its shape and
// its keys: for a parsed request that carried a secret, once the secret has
// been taken out of it.
void wipe(Value& value);

}  // namespace vorlane_model::json
