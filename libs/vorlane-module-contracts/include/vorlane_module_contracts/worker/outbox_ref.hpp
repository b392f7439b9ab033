#pragma once

#include <cstdint>
#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_contracts::wire {

// A file that a worker wrote into its outbox folder. Checking the file itself
// (plain name, regular file, size, digest) is the worker runtime's task; this
// is only the record.
struct OutboxRefV1 {
  std::string path;  // plain file name inside the outbox folder
  std::uint64_t bytes = 0;
  std::string sha256;   // 64 lower-case hexadecimal digits
  std::string ordinal;  // canonical decimal text, like the envelope's sequence
  std::string type;     // "records", "resource", "mdx" or "mdd"

  friend bool operator==(const OutboxRefV1&, const OutboxRefV1&) = default;
};

}  // namespace vorlane_module_contracts::wire

namespace vorlane_model::json {

// Object in declaration order; read from an object or an array of exactly
// five values. `bytes` must be a plain JSON integer within 64 bits.
template <>
struct Codec<vorlane_module_contracts::wire::OutboxRefV1> {
  static void write(JsonWriter& out, const vorlane_module_contracts::wire::OutboxRefV1& ref);
  static JsonResult<vorlane_module_contracts::wire::OutboxRefV1> read(const Node& node);
};

}  // namespace vorlane_model::json
