#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <vector>

#include "quillet/format/common/encoding.hpp"
#include "quillet/limits/allocation.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace quillet::format::common::encoding {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The web's "gbk" is decoded by its gb18030 decoder, and its Big5 is
// Big5-HKSCS; ICU's converters of those names match them.
const char* icu_name(TextEncoding::Value value) {
  switch (value) {
    case TextEncoding::Value::Big5:
      return "Big5-HKSCS";
    default:
      return "GB18030";
  }
}

// One converter per thread and encoding: opening one costs more than a key.
UConverter* converter_for(TextEncoding::Value value) {
  thread_local Converter gb18030;
  thread_local Converter big5;
  Converter& slot = value == TextEncoding::Value::Big5 ? big5 : gb18030;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(ucnv_open(icu_name(value), &status));
    if (U_FAILURE(status)) {
      slot.reset();
      return nullptr;
    }
    ucnv_setToUCallBack(slot.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
      slot.reset();
      return nullptr;
    }
  }
  ucnv_resetToUnicode(slot.get());
  return slot.get();
}

}  // namespace

Result<std::string> decode_legacy(TextEncoding encoding, std::span<const std::uint8_t> bytes,
                                  std::string_view what, std::string_view label) {
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t bound, encoding.max_decoded_len(bytes.size()));
  std::string out;
  VORLANE_TRY(limits::try_reserve_text(out, bound, what));
  if (bytes.empty()) return out;
  UConverter* converter = converter_for(encoding.value);
  if (converter == nullptr) return error::fail(Error::unsupported("text encoding"));
  // No sequence of these encodings yields more UTF-16 units than bytes.
  std::vector<UChar> units;
  VORLANE_TRY(limits::try_reserve_vec(units, bytes.size() + 1, what));
  units.resize(bytes.size() + 1);
  const char* source = reinterpret_cast<const char*>(bytes.data());
  const char* source_end = source + bytes.size();
  UChar* target = units.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &target, units.data() + units.size(), &source, source_end, nullptr,
                 true, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR || (U_SUCCESS(status) && source != source_end)) {
    return error::fail(Error::malformed("text decoder did not consume bounded input"));
  }
  if (U_FAILURE(status)) return error::fail(Error::invalid_text(what, label));
  std::size_t count = static_cast<std::size_t>(target - units.data());
  for (std::size_t i = 0; i < count; ++i) {
    char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    vorlane_model::text::append_utf8(out, unit);
  }
  return out;
}

}  // namespace quillet::format::common::encoding
