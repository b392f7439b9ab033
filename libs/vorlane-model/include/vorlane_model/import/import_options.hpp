#pragma once

#include "vorlane_model/import/encoding_choice.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::import {

// The options that travel with an import job to the worker.
struct ImportOptions {
  EncodingChoice encoding;

  friend bool operator==(const ImportOptions&, const ImportOptions&) = default;
};

}  // namespace vorlane_model::import

namespace vorlane_model::json {

// {"encoding": ...}; the key is required, no encoding is ever assumed.
template <>
struct Codec<import::ImportOptions> {
  static void write(JsonWriter& out, const import::ImportOptions& value);
  static JsonResult<import::ImportOptions> read(const Node& node);
};

}  // namespace vorlane_model::json
