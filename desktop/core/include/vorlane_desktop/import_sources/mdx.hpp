#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/source_fingerprint.hpp"
#include "vorlane_model/import/source_selection.hpp"

// libzip's entry handle (zip_file_t), named here without its header.
struct zip_file;

// An MDict dictionary staged for its importer: the .mdx and exactly the .mdd
// volumes and .css style sheets that belong to it, copied into one folder of
// the source's workspace and hashed on the way, so the importer never reads
// the user's folder or the original archive and a changed source is noticed
// before the import.
namespace vorlane_desktop::import_sources::mdx {

inline constexpr std::size_t kMaxStagedFiles = 256;
// The folder of the workspace that holds the copies.
inline constexpr std::string_view kStagingFolder = "mdx-input";

// The selection over the copies (the .mdx as main, the other copies as
// attachments, no scratch folder, no archive member) and the fingerprint of
// every copy, both in staging order: the .mdx, the MDD volumes by number,
// then the rest.
struct StagedMdx {
  vorlane_model::import::SourceSelection selection;
  std::vector<vorlane_model::import::SourceFingerprint> fingerprints;
};

// Copies `main` and its companions into `<workspace>/mdx-input/`, which must
// not exist yet. Without `archive_names`, `main` is the .mdx on disk and its
// folder is searched for volumes of its stem and style sheets of its stem;
// with them, `main` is a re-packed archive and `archive_names` its entries in
// order: the one .mdx entry, the volumes of its stem and every .css of its
// archive folder are copied. Attachments add .mdd and .css files; folders
// among them are passed over. `closed` is read before every folder entry,
// every input and every 64 KiB read. Copies made before a failure stay in the
// workspace, which goes with the pending source.
//   importer_selection_required "Выберите один MDX и связанные файлы MDD или CSS"
//   unsafe_resource_path        "MDX и его спутники должны быть обычными файлами"
//   mdx_duplicate_volume        "Выбрано несколько файлов одного тома MDD"
//   mdx_duplicate_file          "У файлов MDX и его спутников повторяются имена"
//   archive_limit               "Превышен допустимый размер источника или ZIP"
//   source_changed              "Размер файла изменился при подготовке импорта",
//                               "Исходный файл изменился при подготовке импорта"
//   module_session_closed       "Окно импорта закрыто"
// besides the archive's reader errors and the file errors.
[[nodiscard]] vorlane_model::error::Result<StagedMdx> prepare(
    const std::filesystem::path& main, std::span<const std::filesystem::path> attachments,
    const std::optional<std::vector<std::string>>& archive_names,
    const std::filesystem::path& workspace, const std::atomic<bool>& closed);

// The MDD volume number of `path` for an .mdx whose stem, lower-cased, is
// `lower_stem`: 0 for "<stem>.mdd", N for "<stem>.N.mdd" (ASCII digits, N
// within 64 bits), the extension in any letter case and the stem compared
// after lower-casing it with the full Unicode rules. None otherwise, and for
// a stem that is not UTF-8.
[[nodiscard]] std::optional<std::uint64_t> is_volume(const std::filesystem::path& path,
                                                     std::string_view lower_stem);

// Whether the path's extension (without its dot) is `extension`, ignoring
// ASCII letter case.
[[nodiscard]] bool has_extension(const std::filesystem::path& path, std::string_view extension);

// `text` lower-cased with the full Unicode rules (root locale, context such
// as a final sigma taken into account); none when it is not UTF-8.
[[nodiscard]] std::optional<std::string> lower_case(std::string_view text);

// Reads up to `buffer.size()` bytes of a source; 0 at its end.
using ChunkReader =
    std::function<vorlane_model::error::Result<std::size_t>(std::span<std::byte> buffer)>;

// Creates `target` anew and copies the source into it in 64 KiB reads,
// hashing the bytes in the same pass, then flushes it. More bytes than
// `expected` fail with `archive_limit` as soon as they arrive, fewer with
// `source_changed` "Размер файла изменился при подготовке импорта".
// `closed` is read before every read.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::import::SourceFingerprint> copy(
    const ChunkReader& read, const std::filesystem::path& target, std::uint64_t expected,
    const std::atomic<bool>& closed);

// The same for a file open for reading as `fd`, from its current position.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::import::SourceFingerprint> copy(
    int fd, const std::filesystem::path& target, std::uint64_t expected,
    const std::atomic<bool>& closed);

// The same for an open archive entry; its reader errors become the
// program's archive errors.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::import::SourceFingerprint> copy(
    zip_file* entry, const std::filesystem::path& target, std::uint64_t expected,
    const std::atomic<bool>& closed);

}  // namespace vorlane_desktop::import_sources::mdx
