#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/search/search_assistance.hpp"
#include "vorlane_search/index/segment_ref.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

// The typo index file `search-assist.sqlite`: its writer, the scan of one
// search-index segment, the damage test and the reader.
namespace vorlane_search::typo::detail {

inline constexpr std::int64_t kSchemaVersion = 2;

// Opens (creating) the file for writing; a new file gets incremental
// auto-vacuum and the tables. A file of another version is left as it is.
[[nodiscard]] vorlane_model::error::Result<vorlane_storage::sqlite::Connection> open_writer(
    const std::filesystem::path& path);

[[nodiscard]] vorlane_model::error::Result<std::int64_t> version(
    vorlane_storage::sqlite::Connection& connection);

// Scans the segment's documents after the resume point in batches of 1024,
// one write transaction per batch, until none is left; each batch stores its
// new words, and the last one, which finds no document, the signatures of
// all the segment's words before it marks the segment ready.
[[nodiscard]] vorlane_model::error::Result<void> populate(
    vorlane_storage::sqlite::Connection& index, vorlane_storage::sqlite::Connection& writer,
    const std::string& generation, const index::VersionKey& version,
    const vorlane_model::import::CancelToken& cancel);

// Whether the file is damaged beyond use (corrupt, not a database, or
// without the tables the reader needs); a busy or missing file is not.
[[nodiscard]] bool damaged(const std::filesystem::path& path);

[[nodiscard]] vorlane_model::error::Result<void> quarantine(const std::filesystem::path& path);

[[nodiscard]] vorlane_model::error::Result<vorlane_model::search::SearchAssistance>
read_suggestions(const std::filesystem::path& path, const std::string& generation,
                 std::span<const index::VersionKey> versions, std::size_t expected_count,
                 std::string_view query, const vorlane_model::import::CancelToken& cancel);

// The reader's two statements, which a refresh prepares once to prove the
// schema.
inline constexpr const char* kSegmentLookup =
    "SELECT id,ready FROM typo_segments WHERE generation_id=?1 AND dictionary_id=?2 AND "
    "dictionary_version=?3";
inline constexpr const char* kSignatureLookup =
    "SELECT w.form FROM typo_keys AS k JOIN typo_words AS w ON w.id=k.word_id "
    "WHERE k.segment_id=?1 AND k.signature=?2 ORDER BY k.word_id LIMIT 65";

}  // namespace vorlane_search::typo::detail
