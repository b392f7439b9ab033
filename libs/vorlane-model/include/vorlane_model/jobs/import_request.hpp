#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_model/import/encoding_choice.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::jobs {

// The request to import a source selection made earlier. The reader checks
// JSON types only: the receiver applies require_api_version first and the
// engine checks the ids.
struct ImportRequest {
  std::uint32_t api_version = 0;
  std::string source_selection_id;
  // Absent: the import makes a new dictionary.
  std::optional<std::string> target_dictionary_id;
  import::EncodingChoice encoding;

  friend bool operator==(const ImportRequest&, const ImportRequest&) = default;
};

}  // namespace vorlane_model::jobs

namespace vorlane_model::json {

// Read only: {"api_version","source_selection_id","target_dictionary_id",
// "encoding"} or an array of exactly four; "encoding" is required.
template <>
struct Codec<jobs::ImportRequest> {
  static JsonResult<jobs::ImportRequest> read(const Node& node);
};

}  // namespace vorlane_model::json
