#pragma once

#include <string_view>

namespace vorlane_modules::trust {

// The trust material this build carries, each as standard Base64: the root
// public key (32 bytes, 44 characters), the trust document that start-up
// applies first (208 characters) and its root signature (64 bytes, 88
// characters). They come from the build's trust folder (VORLANE_TRUST_DIR)
// through the generated build settings; the library
// vorlane_modules_built_in_trust holds them.
struct BuiltInTrust {
  std::string_view root_key;
  std::string_view document;
  std::string_view signature;
};

[[nodiscard]] const BuiltInTrust& built_in_trust();

}  // namespace vorlane_modules::trust
