#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlane_modules::trust {

// One applied trust document as the store keeps it and the module registry
// stores it: the document's bytes unchanged and its root signature. A stored
// row may carry a signature of another length; replaying it refuses it.
struct SignedTrustDocument {
  std::string bytes;
  std::vector<std::uint8_t> signature;

  friend bool operator==(const SignedTrustDocument&, const SignedTrustDocument&) = default;
};

}  // namespace vorlane_modules::trust
