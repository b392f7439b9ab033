#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/package/package_manifest.hpp"
#include "vorlane_model/package/resource_metadata.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_storage::package {

// An article as read back from a package.
struct StoredEntry {
  std::string entry_id;
  std::optional<std::string> parent_id;
  std::int64_t source_order = 0;
  vorlane_model::entry::ImportedEntry entry;
};

// An article's row as stored, its data not yet parsed, so that the parsing
// can run on another thread than the reading.
struct StoredRow {
  std::string entry_id;
  std::optional<std::string> parent_id;
  std::int64_t source_order = 0;
  std::string data;

  // The article the row holds; the row gives up its ids.
  [[nodiscard]] vorlane_model::error::Result<StoredEntry> parse() &&;
};

// One article found by a headword lookup.
struct HeadingMatch {
  std::string entry_id;
  std::string display_headword;

  friend bool operator==(const HeadingMatch&, const HeadingMatch&) = default;
};

inline constexpr std::uint32_t kMaxEntriesPage = 256;
inline constexpr std::uint32_t kMaxHeadwordMatches = 51;

// The read-only handle on one package folder. Opening checks the layout
// (regular manifest and database, no leftover SQLite journal) and reads the
// manifest; digests and counts are checked only by the verify operations.
// The database is opened immutable, so reading never creates a file inside
// the package, and verification refuses a database that is not in rollback
// journal mode (write-ahead logging would need -wal and -shm files there).
// One thread at a time (it may move); any number of readers per package.
// A failed read leaves the reader usable.
class PackageReader {
 public:
  [[nodiscard]] static vorlane_model::error::Result<PackageReader> open(
      const std::filesystem::path& folder);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] const vorlane_model::package::PackageManifest& manifest() const {
    return manifest_;
  }

  // Files, digests and counts, then SQLite's integrity and foreign-key
  // checks; the token is checked between steps, between 64 KiB reads and
  // every 500 SQLite steps.
  [[nodiscard]] vorlane_model::error::Result<void> verify();
  [[nodiscard]] vorlane_model::error::Result<void> verify_with_cancel(
      const vorlane_model::import::CancelToken& token);
  // As `verify_with_cancel`, for the builder that hashes the database into
  // the manifest itself: every check but reading the whole database for
  // the same digest.
  [[nodiscard]] vorlane_model::error::Result<void> verify_built(
      const vorlane_model::import::CancelToken& token);
  // The file checks alone.
  [[nodiscard]] vorlane_model::error::Result<void> verify_checksums();
  [[nodiscard]] vorlane_model::error::Result<void> verify_files(
      const vorlane_model::import::CancelToken& token);

  [[nodiscard]] vorlane_model::error::Result<StoredEntry> entry(std::string_view entry_id);
  // Page size clamped to 1..256; continues after `after` (source order).
  [[nodiscard]] vorlane_model::error::Result<std::vector<StoredEntry>> entries_page(
      std::uint32_t page_size, std::optional<std::int64_t> after);
  // Every article in source order; stops at the first error.
  [[nodiscard]] vorlane_model::error::Result<void> for_each_entry(
      const std::function<vorlane_model::error::Result<void>(StoredEntry)>& handler);
  // As `for_each_entry`, the rows left unparsed.
  [[nodiscard]] vorlane_model::error::Result<void> for_each_row(
      const std::function<vorlane_model::error::Result<void>(StoredRow)>& handler);

  // `key` must already be in normalize_text form; limit clamped to 1..51;
  // ordered by entry id, one match per article.
  [[nodiscard]] vorlane_model::error::Result<std::vector<HeadingMatch>> match_headword(
      std::string_view key, std::uint32_t limit, std::optional<std::string_view> exact);
  [[nodiscard]] vorlane_model::error::Result<std::vector<HeadingMatch>> find_headword(
      std::string_view key, std::uint32_t limit) {
    return match_headword(key, limit, std::nullopt);
  }
  [[nodiscard]] vorlane_model::error::Result<std::vector<HeadingMatch>> find_exact_headword(
      std::string_view key, std::string_view exact, std::uint32_t limit) {
    return match_headword(key, limit, exact);
  }

  [[nodiscard]] vorlane_model::error::Result<vorlane_model::package::ResourceMetadata> resource(
      std::string_view resource_id);
  // Any spelling of the key that canonicalises and folds alike finds it.
  [[nodiscard]] vorlane_model::error::Result<
      std::optional<vorlane_model::package::ResourceMetadata>>
  resource_for_key(std::string_view key);
  [[nodiscard]] vorlane_model::error::Result<std::vector<vorlane_model::package::ResourceMetadata>>
  resources();
  // `resources/<id>` after checking the id's form, its row, that neither the
  // folder nor the file is a link or anything but what it should be, and
  // that the file resolves inside the folder.
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> resource_path(
      std::string_view resource_id);

  // The connection, for callers that read the package with their own SQL
  // (the index builder). Read-only and query-only.
  [[nodiscard]] sqlite::Connection& connection() { return connection_; }

 private:
  friend class PackageBuilder;
  // For the builder, before it writes the manifest: the database of a staged
  // package read with the manifest it is about to write.
  [[nodiscard]] static vorlane_model::error::Result<PackageReader> open_unfinished(
      const std::filesystem::path& folder, vorlane_model::package::PackageManifest manifest);
  [[nodiscard]] static vorlane_model::error::Result<sqlite::Connection> open_connection(
      const std::filesystem::path& folder);
  [[nodiscard]] static vorlane_model::error::Result<PackageReader> open_database(
      const std::filesystem::path& folder, vorlane_model::package::PackageManifest manifest);

  [[nodiscard]] vorlane_model::error::Result<void> verify_files_hashing(
      const vorlane_model::import::CancelToken& token, bool hash_content);
  [[nodiscard]] vorlane_model::error::Result<void> verify_structure(
      const vorlane_model::import::CancelToken& token);
  [[nodiscard]] vorlane_model::error::Result<void> verify_all(
      const vorlane_model::import::CancelToken& token, bool hash_content);

  PackageReader(std::filesystem::path path, vorlane_model::package::PackageManifest manifest,
                sqlite::Connection connection)
      : path_(std::move(path)),
        manifest_(std::move(manifest)),
        connection_(std::move(connection)) {}

  std::filesystem::path path_;
  vorlane_model::package::PackageManifest manifest_;
  sqlite::Connection connection_;
};

}  // namespace vorlane_storage::package
