#pragma once

#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_contracts::wire {

// How a path's bytes are carried. Only `unix_bytes` is produced or turned back
// into a path here; a `windows_utf16` record is read like any other so that
// it is recognised and refused rather than misread.
enum class PathEncoding { unix_bytes, windows_utf16 };

// The portable form of a file-system path in every JSON document: the raw
// bytes of the path in padded standard Base64, so that names that are not
// UTF-8 survive byte for byte. The compact text is byte-exact (a lock file
// name is a hash of it): {"encoding":"unix_bytes","value":"<base64>"}.
//
// Readers accept the object with the keys in either order (unknown keys
// skipped, a repeated key refused) and the array [name, value]; a buffered
// node (`Node::buffered`) also takes 0 and 1 for the name in the array form.
// The reader does not look at the Base64; `to_path` does.
struct NativePathV1 {
  PathEncoding encoding = PathEncoding::unix_bytes;
  std::string value;

  // Never fails on this platform; the result type leaves room for platforms
  // whose paths need a conversion.
  [[nodiscard]] static vorlane_model::error::Result<NativePathV1> from_path(
      const std::filesystem::path& path);

  // The path, without any change to its bytes. Fails with
  // `invalid_native_path` for a `windows_utf16` record, a value that is not
  // strict Base64, and bytes holding a zero byte.
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> to_path() const;

  friend bool operator==(const NativePathV1&, const NativePathV1&) = default;
};

// "invalid_native_path": the one failure of turning a stored path back.
[[nodiscard]] vorlane_model::error::AppError invalid_native_path();

}  // namespace vorlane_module_contracts::wire

namespace vorlane_model::json {

template <>
struct EnumNames<vorlane_module_contracts::wire::PathEncoding> {
  static constexpr std::string_view type_name = "variant identifier";
  static constexpr std::array<std::string_view, 2> names = {"unix_bytes", "windows_utf16"};
};

template <>
struct Codec<vorlane_module_contracts::wire::NativePathV1> {
  static void write(JsonWriter& out, const vorlane_module_contracts::wire::NativePathV1& path);
  static JsonResult<vorlane_module_contracts::wire::NativePathV1> read(const Node& node);
};

}  // namespace vorlane_model::json
