/*
 * Keeps a path in one of two forms, a NativePathV1 or a plain string, and moves it between the
 * filesystem type and JSON. Encoding makes the native form, while decoding and both JSON
 * directions accept either, so plain strings still read back.
 */
#include "vorlane_module_contracts/worker/stored_path.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_module_contracts::import {

using vorlane_model::error::Result;

Result<StoredPath> StoredPath::encode(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto native, wire::NativePathV1::from_path(path));
  return StoredPath{std::move(native)};
}

Result<std::filesystem::path> StoredPath::decode(StoredPath&& stored) {
  if (auto* native = std::get_if<wire::NativePathV1>(&stored.form)) return native->to_path();
  auto& plain = std::get<std::string>(stored.form);
  // A NUL would end the path early in C-string file calls, so "a\0b" is refused instead of being
  // opened as "a".
  if (plain.find('\0') != std::string::npos) return std::unexpected(wire::invalid_native_path());
  return std::filesystem::path(std::move(plain));
}

}  // namespace vorlane_module_contracts::import

namespace vorlane_model::json {

using vorlane_module_contracts::import::StoredPath;
using vorlane_module_contracts::wire::NativePathV1;

void Codec<StoredPath>::write(JsonWriter& out, const StoredPath& path) {
  if (const auto* native = std::get_if<NativePathV1>(&path.form)) {
    Codec<NativePathV1>::write(out, *native);
    return;
  }
  out.string(std::get<std::string>(path.form));
}

JsonResult<StoredPath> Codec<StoredPath>::read(const Node& node) {
  // An error from the native attempt is dropped; the plain string is the second choice.
  if (auto native = Codec<NativePathV1>::read(node.as_buffered())) {
    return StoredPath{std::move(*native)};
  }
  if (node.value().is_string()) return StoredPath{node.value().get<std::string>()};
  return json_fail("data did not match any variant of untagged enum StoredPath");
}

}  // namespace vorlane_model::json
