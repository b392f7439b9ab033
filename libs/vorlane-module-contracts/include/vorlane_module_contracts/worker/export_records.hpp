#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_module_contracts/worker/outbox_ref.hpp"

// `export` is a keyword, hence the trailing underscore.
namespace vorlane_module_contracts::export_ {

// The body of "start_export": what to export and the empty folder to write
// the two result files into (also the exchange's outbox). The host writes
// it; an export worker reads it.
struct ExportGrantV1 {
  wire::NativePathV1 package;
  std::string dictionary_id;
  std::string dictionary_version;
  std::string content_sha256;
  wire::NativePathV1 output;

  friend bool operator==(const ExportGrantV1&, const ExportGrantV1&) = default;
};

// The body of an export's "complete": the two files written. An export
// worker writes it; the host reads it.
struct ExportResultV1 {
  wire::OutboxRefV1 mdx;
  wire::OutboxRefV1 mdd;

  friend bool operator==(const ExportResultV1&, const ExportResultV1&) = default;
};

enum class MdictFile { mdx, mdd };

// Bytes from the start of a result file that `check_mdict_header` needs: the
// big-endian length and the longer of the two UTF-16LE prefixes.
inline constexpr std::size_t kMdictHeaderProbeBytes = 4 + 28;

// "export_result_invalid" "Экспортёр не подготовил пару MDX/MDD".
[[nodiscard]] vorlane_model::error::AppError export_result_invalid();

// The reference names the expected file of the pair: "dictionary.mdx" with
// type "mdx" and ordinal "1", or "dictionary.mdd" with "mdd" and "2", byte for
// byte. Else `export_result_invalid`.
[[nodiscard]] vorlane_model::error::Result<void> check_result_name(const wire::OutboxRefV1& ref,
                                                                   MdictFile file);

// The start of an MDict file: a big-endian u32 length L that is even, at least
// the prefix's size, with L + 8 below the file size, followed by
// "<Dictionary " (mdx) or "<Library_Data " (mdd) in UTF-16LE. `head` is the
// file's first bytes (up to kMdictHeaderProbeBytes; fewer for a short file).
// Else `export_result_invalid`.
[[nodiscard]] vorlane_model::error::Result<void> check_mdict_header(
    std::span<const std::uint8_t> head, std::uint64_t file_size, MdictFile file);

// The MDD key of the style sheet an exported dictionary's articles link; the
// host requires it among the resources.
inline constexpr std::string_view kStyleSheetKey = "\\converter.css";

// Whether `key` is kStyleSheetKey, ASCII case ignored.
[[nodiscard]] bool is_style_sheet_key(std::string_view key);

}  // namespace vorlane_module_contracts::export_

namespace vorlane_model::json {

template <>
struct Codec<vorlane_module_contracts::export_::ExportGrantV1> {
  static void write(JsonWriter& out, const vorlane_module_contracts::export_::ExportGrantV1& grant);
  static JsonResult<vorlane_module_contracts::export_::ExportGrantV1> read(const Node& node);
};

// Object (members in any order, others skipped) or the array [mdx, mdd].
template <>
struct Codec<vorlane_module_contracts::export_::ExportResultV1> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::export_::ExportResultV1& result);
  static JsonResult<vorlane_module_contracts::export_::ExportResultV1> read(const Node& node);
};

}  // namespace vorlane_model::json
