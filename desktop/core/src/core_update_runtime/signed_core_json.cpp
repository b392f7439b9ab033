/*
 * Stores a signed core as a JSON object of two number arrays, one element a byte. Text would not
 * do, as the bytes need not be valid UTF-8 and have to come back unchanged for the signature to
 * match.
 */
#include <cstdint>
#include <string>

#include "vorlane_desktop/core_update_runtime/signed_core.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_desktop::core_update_runtime::SignedCore;

void write_bytes(JsonWriter& out, const std::string& bytes) {
  out.begin_array();
  // The cast matters where char is signed: byte 0xD0 goes out as 208 rather than -48, which does
  // not fit the uint8_t it is read back as.
  for (const char byte : bytes) out.integer(static_cast<std::uint8_t>(byte));
  out.end_array();
}

// The array's size is that of a document already read, bounded by its caller.
JsonResult<std::string> read_bytes(const Node& node) {
  if (!node.value().is_array()) return std::unexpected(invalid_type(node.value(), "a sequence"));
  std::string bytes;
  bytes.reserve(node.value().size());
  for (std::size_t i = 0; i < node.value().size(); ++i) {
    auto byte = Codec<std::uint8_t>::read(node.element(i));
    if (!byte) return std::unexpected(byte.error());
    bytes.push_back(static_cast<char>(*byte));
  }
  return bytes;
}

// Writer and reader both pick names by index, so the order here must match their use.
constexpr std::string_view kFields[] = {"bytes", "signature"};

// A missing member is an error, while an empty array is read as an empty string.
JsonResult<std::string> read_required(const StructReader& fields, std::string_view name) {
  auto node = fields.field(name);
  if (!node) return std::unexpected(missing_field(name));
  return read_bytes(*node);
}

}  // namespace

void Codec<SignedCore>::write(JsonWriter& out, const SignedCore& core) {
  out.begin_object();
  out.key(kFields[0]);
  write_bytes(out, core.bytes);
  out.key(kFields[1]);
  write_bytes(out, core.signature);
  out.end_object();
}

JsonResult<SignedCore> Codec<SignedCore>::read(const Node& node) {
  auto fields = StructReader::open(node, "SignedCore", kFields);
  if (!fields) return std::unexpected(fields.error());
  auto bytes = read_required(*fields, kFields[0]);
  if (!bytes) return std::unexpected(bytes.error());
  auto signature = read_required(*fields, kFields[1]);
  if (!signature) return std::unexpected(signature.error());
  return SignedCore{std::move(*bytes), std::move(*signature)};
}

}  // namespace vorlane_model::json
