#include "vorlane_mdx_import/card_text.hpp"

#include <algorithm>

#include "vorlane_mdx_import/mdx_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_mdx_import {

using quillet::error::Kind;
using vorlane_model::error::Result;
using Encoding = quillet::format::common::encoding::TextEncoding;

std::string lenient_utf16le(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                 static_cast<unsigned char>(bytes[i + 1]) << 8);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    vorlane_model::text::append_utf8(out, c);
  }
  if (i < bytes.size()) vorlane_model::text::append_utf8(out, 0xFFFD);
  return out;
}

std::string without_nuls(std::string text) {
  std::erase(text, '\0');
  return text;
}

namespace {

// The record's bytes decoded with replacement, for the encodings where a
// replacement is well defined; nothing for the legacy ones.
Result<std::optional<std::string>> salvage(const quillet::mdx::MdxFile& mdx,
                                           const quillet::core::records::RecordDescriptor& record,
                                           ImportContext& context) {
  const auto& encoding = mdx.file().layout().record_encoding;
  auto bytes = mdx.file().read_record_span(record.start, record.end);
  if (!bytes) return std::unexpected(mdx_error(bytes.error(), context.source_name()));
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::string text;
  if (encoding && encoding->value == Encoding::Value::Utf8) {
    text = vorlane_model::text::to_well_formed_utf8(raw);
  } else if (encoding && encoding->value == Encoding::Value::Utf16Le) {
    text = lenient_utf16le(raw);
  } else {
    VORLANE_TRY(context.warn("mdx_card_unreadable", "Статья с недопустимыми символами пропущена",
                             record.ordinal + 1));
    return std::optional<std::string>();
  }
  VORLANE_TRY(context.warn("mdx_text_repaired", "Недопустимые символы статьи заменены",
                           record.ordinal + 1));
  return std::optional<std::string>(std::move(text));
}

}  // namespace

Result<std::optional<std::string>> read_card(const quillet::mdx::MdxFile& mdx,
                                             const quillet::core::records::RecordDescriptor& record,
                                             ImportContext& context) {
  auto entry = mdx.read_entry(record);
  if (entry) return std::optional<std::string>(without_nuls(std::move(entry->text)));
  const auto& error = entry.error();
  if (error.kind == Kind::LimitExceeded && error.text == "materialized_record_bytes") {
    VORLANE_TRY(
        context.warn("mdx_card_too_large", "Слишком большая статья пропущена", record.ordinal + 1));
    return std::optional<std::string>();
  }
  if (error.kind != Kind::InvalidText)
    return std::unexpected(mdx_error(error, context.source_name()));
  VORLANE_ASSIGN_OR_RETURN(auto text, salvage(mdx, record, context));
  if (text) *text = without_nuls(std::move(*text));
  return text;
}

}  // namespace vorlane_mdx_import
