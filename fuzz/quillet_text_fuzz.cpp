// The MDict reader's text decoders, on any bytes. The first byte picks the
// encoding, the rest is decoded. A decoder must fail with InvalidText or give
// valid UTF-8 within the bound that sizes its output; the web's "gbk" and
// "gb18030" are one decoder, so the two must agree.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.hpp"
#include "quillet/format/common/encoding.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace {

using quillet::format::common::encoding::TextEncoding;
using Value = TextEncoding::Value;

constexpr Value kEncodings[] = {Value::Utf8, Value::Utf16Le, Value::Gbk, Value::Gb18030,
                                Value::Big5};

quillet::Result<std::string> decode_checked(Value value, std::span<const std::uint8_t> bytes) {
  TextEncoding encoding{value};
  auto decoded = encoding.decode(bytes, "fuzz text");
  if (!decoded) {
    VORLANE_FUZZ_CHECK(decoded.error().kind == quillet::error::Kind::InvalidText);
    VORLANE_FUZZ_CHECK(decoded.error().encoding == encoding.label());
    return decoded;
  }
  VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(*decoded));
  auto bound = encoding.max_decoded_len(bytes.size());
  VORLANE_FUZZ_CHECK(bound && decoded->size() <= *bound);
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Value value = kEncodings[data[0] % std::size(kEncodings)];
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  auto decoded = decode_checked(value, bytes);
  if (value == Value::Gbk || value == Value::Gb18030) {
    auto other = decode_checked(value == Value::Gbk ? Value::Gb18030 : Value::Gbk, bytes);
    VORLANE_FUZZ_CHECK(decoded.has_value() == other.has_value());
    if (decoded) VORLANE_FUZZ_CHECK(*decoded == *other);
  }
  return 0;
}
