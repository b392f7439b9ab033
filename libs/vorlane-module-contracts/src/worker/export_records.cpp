/*
 * Checks what an export delivers as its MDX/MDD pair, and maps the export grant and result to JSON
 * through field tables. One row of expected values per file kind drives both checks: the name
 * check compares the reference's text fields, and the header check looks at the first bytes of the
 * content. Both fail with the same error, so a caller cannot tell from it which test refused the
 * file.
 */
#include "vorlane_module_contracts/worker/export_records.hpp"

#include <algorithm>
#include <string_view>

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_module_contracts::export_ {

namespace {

struct Expected {
  std::string_view path;
  std::string_view type;
  std::string_view ordinal;
  std::string_view prefix;  // ASCII, compared as UTF-16LE
};

constexpr Expected expected(MdictFile file) {
  if (file == MdictFile::mdx) return {"dictionary.mdx", "mdx", "1", "<Dictionary "};
  return {"dictionary.mdd", "mdd", "2", "<Library_Data "};
}

}  // namespace

vorlane_model::error::AppError export_result_invalid() {
  return vorlane_model::error::AppError("export_result_invalid",
                                        "Экспортёр не подготовил пару MDX/MDD");
}

// Compares only what the reference says and opens no file. The ordinal is compared as text, so
// "01" does not pass for "1".
vorlane_model::error::Result<void> check_result_name(const wire::OutboxRefV1& ref, MdictFile file) {
  const auto want = expected(file);
  if (ref.path != want.path || ref.type != want.type || ref.ordinal != want.ordinal) {
    return std::unexpected(export_result_invalid());
  }
  return {};
}

vorlane_model::error::Result<void> check_mdict_header(std::span<const std::uint8_t> head,
                                                      std::uint64_t file_size, MdictFile file) {
  const auto prefix = expected(file).prefix;
  // Each ASCII character takes two bytes in UTF-16LE: the 12 characters of "<Dictionary " make 24,
  // so head must hold at least 28 bytes with the length field. The loop below relies on this check
  // for its indexes.
  const std::size_t prefix_bytes = prefix.size() * 2;
  if (head.size() < 4 + prefix_bytes) return std::unexpected(export_result_invalid());
  // Big-endian: bytes 00 00 01 00 give 256. Widening to 64 bits first keeps the later length + 8
  // from wrapping.
  const std::uint64_t length = (std::uint64_t{head[0]} << 24) | (std::uint64_t{head[1]} << 16) |
                               (std::uint64_t{head[2]} << 8) | std::uint64_t{head[3]};
  // UTF-16 text has an even byte count, and the file must go on past the header: a length of 100
  // needs a file_size of at least 109.
  if (length % 2 != 0 || length < prefix_bytes || length + 8 >= file_size) {
    return std::unexpected(export_result_invalid());
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (head[4 + 2 * i] != static_cast<std::uint8_t>(prefix[i]) || head[5 + 2 * i] != 0) {
      return std::unexpected(export_result_invalid());
    }
  }
  return {};
}

// Folds ASCII letters of key only, so kStyleSheetKey itself has to be in lower case to match.
// Other bytes compare unchanged, whatever the locale.
bool is_style_sheet_key(std::string_view key) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(key, kStyleSheetKey, [&](char a, char b) { return lower(a) == b; });
}

}  // namespace vorlane_module_contracts::export_

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::export_::ExportGrantV1;
using vorlane_module_contracts::export_::ExportResultV1;

constexpr auto kExportGrant =
    record_fields("ExportGrantV1", field("package", &ExportGrantV1::package),
                  field("dictionary_id", &ExportGrantV1::dictionary_id),
                  field("dictionary_version", &ExportGrantV1::dictionary_version),
                  field("content_sha256", &ExportGrantV1::content_sha256),
                  field("output", &ExportGrantV1::output));

constexpr auto kExportResult = record_fields("ExportResultV1", field("mdx", &ExportResultV1::mdx),
                                             field("mdd", &ExportResultV1::mdd));

}  // namespace

void Codec<ExportGrantV1>::write(JsonWriter& out, const ExportGrantV1& grant) {
  kExportGrant.write(out, grant);
}

JsonResult<ExportGrantV1> Codec<ExportGrantV1>::read(const Node& node) {
  return kExportGrant.read(node);
}

void Codec<ExportResultV1>::write(JsonWriter& out, const ExportResultV1& result) {
  kExportResult.write(out, result);
}

JsonResult<ExportResultV1> Codec<ExportResultV1>::read(const Node& node) {
  return kExportResult.read(node);
}

}  // namespace vorlane_model::json
