#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_module_contracts::import {

// The path type of stored job records. Older records hold a path as a plain
// JSON string; every writer produces the `NativePathV1` form.
struct StoredPath {
  std::variant<wire::NativePathV1, std::string> form;

  // The native form, built as `NativePathV1::from_path` builds it.
  [[nodiscard]] static vorlane_model::error::Result<StoredPath> encode(
      const std::filesystem::path& path);

  // Plain form: the string's bytes are the path. Native form: `to_path`.
  // Both refuse a zero byte with `invalid_native_path`: the operating system
  // would cut such a path short and name another file.
  [[nodiscard]] static vorlane_model::error::Result<std::filesystem::path> decode(
      StoredPath&& stored);

  friend bool operator==(const StoredPath&, const StoredPath&) = default;
};

}  // namespace vorlane_module_contracts::import

namespace vorlane_model::json {

// Reads the value as a buffered `NativePathV1` first and as a plain string
// second; an object that is not a valid `NativePathV1` is refused, never taken
// as a plain path.
template <>
struct Codec<vorlane_module_contracts::import::StoredPath> {
  static void write(JsonWriter& out, const vorlane_module_contracts::import::StoredPath& path);
  static JsonResult<vorlane_module_contracts::import::StoredPath> read(const Node& node);
};

}  // namespace vorlane_model::json
