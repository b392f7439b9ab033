#pragma once

#include <cstdint>
#include <string>

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_module_contracts::import {

// A source file's fingerprint with the path in one of its JSON forms: the
// worker's report carries a `NativePathV1`, a stored job record a
// `StoredPath`. The sha256 is kept as given.
template <class Path>
struct FingerprintRecord {
  Path path;
  std::string sha256;
  std::uint64_t bytes = 0;

  friend bool operator==(const FingerprintRecord&, const FingerprintRecord&) = default;
};

}  // namespace vorlane_module_contracts::import

namespace vorlane_model::json {

// {"path","sha256","bytes"}, all required; or an array of exactly three.
template <class Path>
struct Codec<vorlane_module_contracts::import::FingerprintRecord<Path>> {
  using Record = vorlane_module_contracts::import::FingerprintRecord<Path>;

  static constexpr auto kFields =
      record_fields("Fingerprint", field("path", &Record::path), field("sha256", &Record::sha256),
                    field("bytes", &Record::bytes));

  static void write(JsonWriter& out, const Record& fingerprint) { kFields.write(out, fingerprint); }
  static JsonResult<Record> read(const Node& node) { return kFields.read(node); }
};

}  // namespace vorlane_model::json
