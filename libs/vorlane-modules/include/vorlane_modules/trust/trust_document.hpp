#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_modules::trust {

// One release key of a trust document. `public_key` stays the Base64 text it
// was given as; the store decodes and checks it when it applies the document
// and again when a signature names it.
struct ReleaseKey {
  std::string public_key;
  // A validation key signs test builds only; a store accepts its signatures
  // only when it was made to allow them.
  bool validation = false;

  friend bool operator==(const ReleaseKey&, const ReleaseKey&) = default;
};

// A trust document as its fields read; the store judges the values
// (revision order, key encodings, hash texts).
struct TrustDocument {
  std::uint64_t revision = 0;
  // The complete set of release keys from this revision on, by key id.
  std::map<std::string, ReleaseKey> keys;
  std::set<std::string> revoked_keys;
  // Lower-case hexadecimal SHA-256 texts of revoked archives; may be left out.
  std::set<std::string> revoked_artifacts;

  friend bool operator==(const TrustDocument&, const TrustDocument&) = default;
};

}  // namespace vorlane_modules::trust

namespace vorlane_model::json {

template <>
struct Codec<vorlane_modules::trust::ReleaseKey> {
  static void write(JsonWriter& out, const vorlane_modules::trust::ReleaseKey& key);
  static JsonResult<vorlane_modules::trust::ReleaseKey> read(const Node& node);
};

template <>
struct Codec<vorlane_modules::trust::TrustDocument> {
  static void write(JsonWriter& out, const vorlane_modules::trust::TrustDocument& document);
  static JsonResult<vorlane_modules::trust::TrustDocument> read(const Node& node);
};

}  // namespace vorlane_model::json
