#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlane_modules::registry {

// One applied trust document as the registry keeps it: the document's bytes
// unchanged and its root signature. The registry reads nothing of it but the
// revision; judging it is the trust store's business.
struct SignedTrustDocument {
  std::string bytes;
  std::vector<std::uint8_t> signature;

  friend bool operator==(const SignedTrustDocument&, const SignedTrustDocument&) = default;
};

}  // namespace vorlane_modules::registry
