#pragma once

namespace vorlane_model::detail {

// libsodium must be initialised once before it is used (its random
// generator, and the choice of its fastest code for this processor);
// the first caller does it, later calls only read a flag.
void ensure_sodium_ready();

}  // namespace vorlane_model::detail
