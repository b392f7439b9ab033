#include "vorlane_model/crypto/sodium_ready.hpp"

#include <sodium.h>

#include <cstdlib>

namespace vorlane_model::detail {

void ensure_sodium_ready() {
  static const bool ready = [] {
    // sodium_init fails only when the system has no usable entropy source;
    // carrying on would hand out predictable identifiers.
    if (sodium_init() < 0) std::abort();
    return true;
  }();
  (void)ready;
}

}  // namespace vorlane_model::detail
