#include "quillet/format/common/encoding.hpp"

#include <unicode/uchar.h>

#include <limits>

#include "quillet/limits/allocation.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace quillet::format::common::encoding {
namespace {

using Value = TextEncoding::Value;

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Unicode white space at either end of a UTF-8 text.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t pos = 0;
    char32_t c = vorlane_model::text::next_code_point(text, pos);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) break;
    text.remove_prefix(pos);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    char32_t c = vorlane_model::text::next_code_point(text, pos);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

struct LabelRow {
  std::string_view label;
  Value value;
};

constexpr LabelRow kLabels[] = {
    {"utf8", Value::Utf8},      {"utf-8", Value::Utf8},       {"utf16", Value::Utf16Le},
    {"utf-16", Value::Utf16Le}, {"utf-16le", Value::Utf16Le}, {"gbk", Value::Gbk},
    {"gb2312", Value::Gbk},     {"gb18030", Value::Gb18030},  {"big5", Value::Big5},
};

Result<std::string> decode_utf8(std::span<const std::uint8_t> bytes, std::string_view what) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!vorlane_model::text::is_valid_utf8(text)) {
    return error::fail(Error::invalid_text(what, "utf-8"));
  }
  return limits::try_clone_string(text, what);
}

Result<std::string> decode_utf16(std::span<const std::uint8_t> bytes, std::string_view what) {
  if (bytes.size() % 2 != 0) return error::fail(Error::invalid_text(what, "utf-16le"));
  std::string out;
  VORLANE_TRY(limits::try_reserve_text(out, bytes.size() + bytes.size() / 2, what));
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = static_cast<char32_t>(bytes[i] | bytes[i + 1] << 8);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return error::fail(Error::invalid_text(what, "utf-16le"));
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return error::fail(Error::invalid_text(what, "utf-16le"));
      char32_t low = static_cast<char32_t>(bytes[i + 2] | bytes[i + 3] << 8);
      if (low < 0xDC00 || low > 0xDFFF) return error::fail(Error::invalid_text(what, "utf-16le"));
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    vorlane_model::text::append_utf8(out, unit);
  }
  return out;
}

}  // namespace

Result<TextEncoding> TextEncoding::from_label(std::optional<std::string_view> label) {
  std::string_view wanted = trim_white_space(label.value_or("UTF-8"));
  for (const LabelRow& row : kLabels) {
    if (equals_ascii_nocase(wanted, row.label)) return TextEncoding{row.value};
  }
  for (std::string_view latin : {"latin1", "iso8859-1", "iso-8859-1"}) {
    if (equals_ascii_nocase(wanted, latin)) {
      return error::fail(
          Error::unsupported("ISO8859-1 text encoding (MDict byte semantics unresolved)"));
    }
  }
  return error::fail(Error::unsupported("text encoding"));
}

Result<std::uint64_t> TextEncoding::max_decoded_len(std::uint64_t bytes) const {
  std::uint64_t out = 0;
  switch (value) {
    case Value::Utf8:
      return bytes;
    case Value::Utf16Le:
      if (__builtin_mul_overflow(bytes / 2 + bytes % 2, std::uint64_t{3}, &out)) {
        return error::fail(Error::malformed("UTF-16 decoded length overflow"));
      }
      return out;
    default:
      // A legacy byte never yields more than three UTF-8 bytes: one byte
      // decodes to one BMP character (three at most), two bytes to one
      // character or to one of the Big5 letter-and-mark pairs (four at most),
      // four bytes to one character (four at most).
      if (__builtin_mul_overflow(bytes, std::uint64_t{3}, &out)) {
        return error::fail(Error::malformed("decoded text length overflow"));
      }
      return out;
  }
}

Result<std::pair<std::span<const std::uint8_t>, std::size_t>> TextEncoding::split_terminated(
    std::span<const std::uint8_t> buffer, std::size_t start, std::string_view what) const {
  if (start > buffer.size()) {
    return error::fail(Error::malformed("terminated string offset overflow"));
  }
  if (value == Value::Utf16Le) {
    for (std::size_t t = start; buffer.size() - t >= 2; t += 2) {
      if (buffer[t] == 0 && buffer[t + 1] == 0)
        return std::pair{buffer.subspan(start, t - start), t + 2};
    }
    return error::fail(
        Error::malformed_composed(std::string("missing UTF-16 terminator for ").append(what)));
  }
  for (std::size_t t = start; t < buffer.size(); ++t) {
    if (buffer[t] == 0) return std::pair{buffer.subspan(start, t - start), t + 1};
  }
  return error::fail(
      Error::malformed_composed(std::string("missing terminator for ").append(what)));
}

Result<std::string> TextEncoding::decode(std::span<const std::uint8_t> bytes,
                                         std::string_view what) const {
  switch (value) {
    case Value::Utf8:
      return decode_utf8(bytes, what);
    case Value::Utf16Le:
      return decode_utf16(bytes, what);
    default:
      return decode_legacy(*this, bytes, what, label());
  }
}

std::string_view TextEncoding::label() const {
  switch (value) {
    case Value::Utf8:
      return "utf-8";
    case Value::Utf16Le:
      return "utf-16le";
    case Value::Gbk:
      return "gbk";
    case Value::Gb18030:
      return "gb18030";
    case Value::Big5:
      return "big5";
  }
  return "utf-8";
}

}  // namespace quillet::format::common::encoding
