/*
 * Carries a file system path through JSON as an encoding tag and base64 text, so that path bytes
 * which are not valid UTF-8 survive. The codec checks only the shape of the record; the text is
 * decoded later, in to_path, which is where a damaged path or one with another encoding is
 * refused.
 */
#include "vorlane_module_contracts/worker/native_path.hpp"

#include <algorithm>

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_module_contracts::wire {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;

AppError invalid_native_path() {
  return AppError("invalid_native_path",
                  "Нативный путь повреждён или принадлежит другой платформе");
}

// Encodes the native bytes unchanged, without normalizing the path: "/tmp" becomes "L3RtcA==".
Result<NativePathV1> NativePathV1::from_path(const std::filesystem::path& path) {
  return NativePathV1{PathEncoding::unix_bytes,
                      vorlane_model::encoding::base64_encode(path.native())};
}

Result<std::filesystem::path> NativePathV1::to_path() const {
  if (encoding != PathEncoding::unix_bytes) return std::unexpected(invalid_native_path());
  auto bytes = vorlane_model::encoding::base64_decode(value);
  if (!bytes) return std::unexpected(invalid_native_path());
  // A zero byte would end the path early in system calls that take C strings, so "a", zero, "b"
  // would name the file "a".
  if (std::find(bytes->begin(), bytes->end(), std::uint8_t{0}) != bytes->end()) {
    return std::unexpected(invalid_native_path());
  }
  return std::filesystem::path(std::string(bytes->begin(), bytes->end()));
}

}  // namespace vorlane_module_contracts::wire

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::wire::NativePathV1;
using vorlane_module_contracts::wire::PathEncoding;

constexpr std::string_view kExpectation = "adjacently tagged enum NativePathV1";

// The array form's tag; a buffered node also takes the variant's index.
JsonResult<PathEncoding> read_tag(const Node& node) {
  const Value& tag = node.value();
  if (node.buffered() && tag.is_number_unsigned()) {
    const auto index = tag.get<std::uint64_t>();
    // The cast needs the enumerators to be numbered from 0 in the order of the names table. The
    // bound keeps an index without a name from becoming an enum value.
    if (index < EnumNames<PathEncoding>::names.size()) return static_cast<PathEncoding>(index);
    return std::unexpected(invalid_value(tag, "variant index 0 <= i < 2"));
  }
  return Codec<PathEncoding>::read(node);
}

}  // namespace

void Codec<NativePathV1>::write(JsonWriter& out, const NativePathV1& path) {
  ObjectWriter(out).field("encoding", path.encoding).field("value", path.value);
}

JsonResult<NativePathV1> Codec<NativePathV1>::read(const Node& node) {
  const Value& value = node.value();
  NativePathV1 path;
  if (value.is_object()) {
    // Both keys are checked for repeats before either is looked up, so a repeated "value" is
    // reported even when "encoding" is missing.
    for (std::string_view key : {"encoding", "value"}) {
      if (node.key_repeated(key)) return std::unexpected(duplicate_field(key));
    }
    auto encoding = node.find("encoding");
    if (!encoding) return std::unexpected(missing_field("encoding"));
    // The object form goes straight to the enum codec, so a numeric variant index is taken only in
    // the array form.
    VORLANE_ASSIGN_OR_RETURN(path.encoding, Codec<PathEncoding>::read(*encoding));
    auto text = node.find("value");
    if (!text) return std::unexpected(missing_field("value"));
    VORLANE_ASSIGN_OR_RETURN(path.value, Codec<std::string>::read(*text));
    return path;
  }
  if (value.is_array()) {
    // The array form is positional, tag first and text second, and takes neither fewer nor more
    // elements.
    if (value.size() != 2) return std::unexpected(invalid_length(value.size(), kExpectation));
    VORLANE_ASSIGN_OR_RETURN(path.encoding, read_tag(node.element(0)));
    VORLANE_ASSIGN_OR_RETURN(path.value, Codec<std::string>::read(node.element(1)));
    return path;
  }
  return std::unexpected(invalid_type(value, kExpectation));
}

}  // namespace vorlane_model::json
