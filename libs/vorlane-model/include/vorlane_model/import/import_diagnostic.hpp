#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::import {

// One warning about material being imported or shown. The code means
// whatever its raiser chose; the message is shown unchanged.
struct ImportDiagnostic {
  std::string code;
  std::string message;
  std::optional<std::string> source_name;
  std::optional<std::uint64_t> source_line;

  friend bool operator==(const ImportDiagnostic&, const ImportDiagnostic&) = default;
};

}  // namespace vorlane_model::import

namespace vorlane_model::json {

// {"code","message","source_name","source_line"}, the two optionals always
// written (null when absent); read from an object or an array of exactly four.
// One compact text per row of a job's diagnostics archive.
template <>
struct Codec<import::ImportDiagnostic> {
  static void write(JsonWriter& out, const import::ImportDiagnostic& value);
  static JsonResult<import::ImportDiagnostic> read(const Node& node);
};

}  // namespace vorlane_model::json
