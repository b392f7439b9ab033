#pragma once

#include <cstddef>
#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_modules::trust {

// A signature file beside a signed release file (`module.sig` in a package,
// the catalog's and the Core descriptor's signature files).
struct DetachedSignature {
  // The release key's id in the trust document's `keys`, compared byte for byte.
  std::string key_id;
  // Base64 of the 64 signature bytes.
  std::string signature;

  friend bool operator==(const DetachedSignature&, const DetachedSignature&) = default;
};

// Signature files are read whole; anything larger is refused unread.
inline constexpr std::size_t kMaxSignatureFileBytes = 4096;

}  // namespace vorlane_modules::trust

namespace vorlane_model::json {

template <>
struct Codec<vorlane_modules::trust::DetachedSignature> {
  static void write(JsonWriter& out, const vorlane_modules::trust::DetachedSignature& signature);
  static JsonResult<vorlane_modules::trust::DetachedSignature> read(const Node& node);
};

}  // namespace vorlane_model::json
