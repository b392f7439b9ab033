#pragma once

#include <cstdint>
#include <string>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"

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

  static void write(JsonWriter& out, const Record& fingerprint) {
    ObjectWriter(out)
        .field("path", fingerprint.path)
        .field("sha256", fingerprint.sha256)
        .field("bytes", fingerprint.bytes);
  }
  static JsonResult<Record> read(const Node& node) {
    static constexpr std::string_view kFields[] = {"path", "sha256", "bytes"};
    VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "Fingerprint", kFields));
    Record fingerprint;
    VORLANE_TRY(fields.required("path", fingerprint.path));
    VORLANE_TRY(fields.required("sha256", fingerprint.sha256));
    VORLANE_TRY(fields.required("bytes", fingerprint.bytes));
    return fingerprint;
  }
};

}  // namespace vorlane_model::json
