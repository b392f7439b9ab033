#pragma once

namespace vorlane_model::detail {

// libsodium must be initialised once before its random generator is used;
// the first caller does it, later calls only read a flag.
void ensure_sodium_ready();

}  // namespace vorlane_model::detail
