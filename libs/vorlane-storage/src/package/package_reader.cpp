/*
 * Reads a dictionary package: a folder with manifest.json, content.sqlite and a resources folder.
 * Opening checks file kinds, the absence of journals and the manifest's version and identifiers,
 * then connects to the database read-only; sizes, digests and row counts wait for the verify
 * methods. Those compare the files with the manifest the reader holds, and the fuller ones then
 * run SQLite's own integrity and foreign key checks. Look-ups share the reader's one connection
 * and its cached statements, and turn rows into entries or resource records. Errors are returned
 * as results, so a failing step normally ends the call.
 */
#include "vorlane_storage/package/package_reader.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <thread>

#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_storage/identifier.hpp"
#include "vorlane_storage/package/resource_key.hpp"
#include "vorlane_storage/sqlite/integers.hpp"
#include "vorlane_storage/sqlite/progress_handler.hpp"

namespace vorlane_storage::package {

namespace fs = vorlane_model::fs;

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_model::package::PackageManifest;
using vorlane_model::package::ResourceMetadata;
namespace stdfs = std::filesystem;

namespace {

// A manifest is a few hundred bytes; anything near this is not one.
constexpr std::uint64_t kMaxManifestBytes = 1 << 20;

const char* kNotRegular = "Ожидался обычный файл внутри пакета";
const char* kBrokenStructure = "Нарушена структура пакета словаря";

// The page cache of a whole check of the database, in KiB.
constexpr const char* kCheckCache = "PRAGMA cache_size=-65536;";

// One error for every wrong kind of file, so that the check by name and the later open report the
// same code and text.
AppError not_regular() {
  return AppError("unsafe_resource_path", kNotRegular);
}

// The kind of what a name holds, without following a final link; a missing
// name is reported as file_not_found unless absence is acceptable.
Result<fs::EntryKind> examine(const stdfs::path& path, bool absence_ok = false) {
  VORLANE_ASSIGN_OR_RETURN(fs::EntryKind kind, fs::entry_kind(path));
  if (kind == fs::EntryKind::missing && !absence_ok)
    return fail(AppError::from_io_kind(vorlane_model::error::IoErrorKind::not_found));
  return kind;
}

// A link fails here even when it leads to a regular file, because examine reports the kind of the
// name itself.
Result<void> require_regular(const stdfs::path& path) {
  VORLANE_ASSIGN_OR_RETURN(fs::EntryKind kind, examine(path));
  if (kind != fs::EntryKind::regular) return fail(not_regular());
  return {};
}

// Absence is the passing case, so examine is told to let a missing name through; anything else
// under the name, even a folder, counts as a journal. The database is opened as immutable, which
// makes SQLite ignore journals, so changes still waiting in one would go unseen.
Result<void> refuse_journal(const stdfs::path& path) {
  VORLANE_ASSIGN_OR_RETURN(fs::EntryKind kind, examine(path, true));
  if (kind != fs::EntryKind::missing)
    return fail("invalid_package", "Пакет словаря содержит незавершённый журнал SQLite");
  return {};
}

// The size that comes with the open file fixes how much is read: bytes added later are ignored,
// and a file that turns out shorter gives a shorter text.
Result<std::string> read_manifest_text(const stdfs::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto file,
                           fs::open_regular_no_follow(path, {not_regular(), not_regular()}));
  // Tested before the buffer is allocated, so a huge file costs no memory. Exactly 1048576 bytes
  // still pass.
  if (file.size > kMaxManifestBytes)
    return fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
  std::string text(static_cast<std::size_t>(file.size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    // One read may return fewer bytes than asked for, so each pass goes on after the part already
    // filled.
    VORLANE_ASSIGN_OR_RETURN(
        std::size_t got,
        fs::read_some(file.fd.get(), std::as_writable_bytes(std::span(text).subspan(filled))));
    if (got == 0) break;
    filled += got;
  }
  // Cuts off the zero bytes left over when the file ended early; they would otherwise reach the
  // JSON parser.
  text.resize(filled);
  return text;
}

// Resource ids are SHA-256 digests in lower-case hex, hence safe file names.
Result<void> check_resource_id(std::string_view id) {
  if (!vorlane_model::encoding::is_hex_lower(id, 64))
    return fail("unsafe_resource_path", "Некорректный идентификатор ресурса");
  return {};
}

// Compares whole path components, not characters: /p/resources2/x is not inside /p/resources,
// although the text starts the same. Both paths must already be resolved, since a ".." would be
// compared as a plain name.
bool lies_inside(const stdfs::path& inner, const stdfs::path& folder) {
  auto folder_part = folder.begin();
  auto inner_part = inner.begin();
  for (; folder_part != folder.end(); ++folder_part, ++inner_part) {
    if (inner_part == inner.end() || *inner_part != *folder_part) return false;
  }
  // At least one component must remain, so the folder does not count as lying inside itself.
  return inner_part != inner.end();
}

// `resources/` checked once per use, not once per file: not a link, and
// resolved for the containment check of each file.
struct ResourcesFolder {
  // The name as the package gives it; resource ids are appended to this one.
  stdfs::path path;
  // The same folder with links resolved, used only as the prefix in lies_inside.
  stdfs::path resolved;
};

Result<ResourcesFolder> open_resources_folder(const stdfs::path& package) {
  stdfs::path folder = package / "resources";
  VORLANE_ASSIGN_OR_RETURN(fs::EntryKind folder_kind, examine(folder));
  if (folder_kind == fs::EntryKind::symbolic_link)
    return fail("unsafe_resource_path", "Каталог ресурсов не может быть ссылкой");
  // Only the last component was tested for being a link. A parent folder may still be one, so each
  // file's resolved path has to be compared with the folder's resolved path, not with its name.
  VORLANE_ASSIGN_OR_RETURN(stdfs::path resolved, fs::canonical_path(folder));
  return ResourcesFolder{std::move(folder), std::move(resolved)};
}

// The file of an id already checked: a regular file, not a link, that
// resolves inside the folder.
Result<stdfs::path> resource_file(const ResourcesFolder& folder, std::string_view resource_id) {
  // Joining an absolute path would replace the folder and ".." would leave it, which is why the id
  // must have passed check_resource_id before it gets here.
  stdfs::path file = folder.path / std::string(resource_id);
  VORLANE_ASSIGN_OR_RETURN(fs::EntryKind file_kind, examine(file));
  if (file_kind != fs::EntryKind::regular) return fail(not_regular());
  VORLANE_ASSIGN_OR_RETURN(stdfs::path canonical_file, fs::canonical_path(file));
  if (!lies_inside(canonical_file, folder.resolved))
    return fail("unsafe_resource_path", "Ресурс находится вне пакета");
  // The resolved path served only for the comparison; callers get the name inside the package.
  return file;
}

// A package's database uses the rollback journal. Bytes 18 and 19 of the
// file header are SQLite's write and read versions: 1 for the rollback
// journal, 2 for write-ahead logging, which would need -wal and -shm files
// inside the package.
constexpr std::size_t kSqliteHeaderBytes = 100;
constexpr std::size_t kWriteVersionOffset = 18;
constexpr std::size_t kReadVersionOffset = 19;
constexpr std::byte kRollbackJournal{1};

// The read names its own offset, so it starts at byte 0 even when the same descriptor has just
// been read through for its digest.
Result<void> require_rollback_journal(int fd) {
  std::array<std::byte, kSqliteHeaderBytes> header{};
  std::size_t filled = 0;
  while (filled < header.size()) {
    VORLANE_ASSIGN_OR_RETURN(std::size_t got,
                             fs::read_some_at(fd, std::span(header).subspan(filled), filled));
    if (got == 0) break;
    filled += got;
  }
  // A file shorter than the header fails as well. That includes an empty one, which SQLite itself
  // would open as an empty database.
  if (filled < header.size() || header[kWriteVersionOffset] != kRollbackJournal ||
      header[kReadVersionOffset] != kRollbackJournal)
    return fail("invalid_package", kBrokenStructure);
  return {};
}

// The ids and the order are kept as they come and only data is parsed, from JSON. A text that does
// not parse fails the whole entry, so a half-filled one is not returned.
Result<StoredEntry> parse_entry(std::string entry_id, std::optional<std::string> parent_id,
                                std::int64_t source_order, std::string_view data) {
  StoredEntry stored;
  stored.entry_id = std::move(entry_id);
  stored.parent_id = std::move(parent_id);
  stored.source_order = source_order;
  VORLANE_ASSIGN_OR_RETURN(
      stored.entry, vorlane_model::json::from_text<vorlane_model::entry::ImportedEntry>(data));
  return stored;
}

// Columns are read by position: each query that ends here must select the entry id, parent_id,
// source_order and data in this order. The data is parsed while the row is still current, before
// another step can replace it.
Result<StoredEntry> stored_entry(const sqlite::Statement& row) {
  return parse_entry(row.string(0), row.optional_text(1), row.int64(2), row.text(3));
}

// Also reads by position, so the queries must select resource_id, key, mime, bytes and sha256 in
// this order. A byte count that read_u64 refuses fails the whole record.
Result<ResourceMetadata> resource_row(const sqlite::Statement& row) {
  ResourceMetadata resource;
  resource.resource_id = row.string(0);
  resource.key = row.string(1);
  resource.mime = row.string(2);
  VORLANE_ASSIGN_OR_RETURN(resource.bytes, read_u64(row, 3));
  resource.sha256 = row.string(4);
  return resource;
}

// SQLite counts in signed integers; the conversion gives the unsigned type that the manifest's
// numbers are compared with.
Result<std::uint64_t> count_rows(sqlite::Connection& connection, const char* sql) {
  VORLANE_ASSIGN_OR_RETURN(std::int64_t count, connection.query_int64(sql));
  return to_u64(count);
}

}  // namespace

// The kinds of both files and the absence of journals are settled before anything is parsed or
// opened as a database. Success says nothing yet about the content matching the manifest; that
// takes one of the verify calls.
Result<PackageReader> PackageReader::open(const stdfs::path& folder) {
  VORLANE_TRY(require_regular(folder / "manifest.json"));
  VORLANE_TRY(require_regular(folder / "content.sqlite"));
  VORLANE_TRY(refuse_journal(folder / "content.sqlite-wal"));
  VORLANE_TRY(refuse_journal(folder / "content.sqlite-journal"));
  VORLANE_ASSIGN_OR_RETURN(std::string text, read_manifest_text(folder / "manifest.json"));
  VORLANE_ASSIGN_OR_RETURN(PackageManifest manifest,
                           vorlane_model::json::from_text<PackageManifest>(text));
  // Only the exact version passes; an older one is refused just like a newer one.
  if (manifest.schema_version != vorlane_model::package::kPackageSchemaVersion)
    return fail("unsupported_package_version", "Версия пакета не поддерживается");
  // PackageStore builds folder names from these two values, so a manifest with a malformed one is
  // refused before a reader exists.
  VORLANE_TRY(validate_identifier(manifest.package.dictionary_id));
  VORLANE_TRY(validate_identifier(manifest.package.dictionary_version));
  return open_database(folder, std::move(manifest));
}

// Takes the manifest from the caller and does not look for manifest.json, so a package can be read
// before that file is in place. The schema version and the identifiers are not checked on this
// path.
Result<PackageReader> PackageReader::open_unfinished(const stdfs::path& folder,
                                                     PackageManifest manifest) {
  VORLANE_TRY(require_regular(folder / "content.sqlite"));
  VORLANE_TRY(refuse_journal(folder / "content.sqlite-wal"));
  VORLANE_TRY(refuse_journal(folder / "content.sqlite-journal"));
  return open_database(folder, std::move(manifest));
}

// Serves both the reader's main connection and the second one that verify_structure needs, so the
// two have the same settings.
Result<sqlite::Connection> PackageReader::open_connection(const stdfs::path& folder) {
  // Connection::open refuses a relative path, hence the absolute one. Immutable mode works without
  // locks and without noticing changes, so the file must stay as it is while a connection is open.
  VORLANE_ASSIGN_OR_RETURN(auto connection,
                           sqlite::Connection::open(stdfs::absolute(folder) / "content.sqlite",
                                                    {.read_only = true,
                                                     .create = false,
                                                     .busy_timeout = sqlite::kBusyTimeout,
                                                     .immutable = true}));
  VORLANE_TRY(connection.execute_batch("PRAGMA query_only=ON;"));
  return connection;
}

Result<PackageReader> PackageReader::open_database(const stdfs::path& folder,
                                                   PackageManifest manifest) {
  VORLANE_ASSIGN_OR_RETURN(auto connection, open_connection(folder));
  return PackageReader(folder, std::move(manifest), std::move(connection));
}

// The token is created here and no caller holds it, so this check cannot be cancelled from
// outside.
Result<void> PackageReader::verify() {
  return verify_with_cancel(CancelToken());
}

// Compares files and row counts only; neither the integrity check nor the foreign key check runs.
Result<void> PackageReader::verify_checksums() {
  return verify_files(CancelToken());
}

Result<void> PackageReader::verify_files(const CancelToken& token) {
  return verify_files_hashing(token, true);
}

// For content.sqlite it goes from cheap to costly: first the size, then the digest. The journal
// mode, the two row counts and each resource file follow. With hash_content false only the digest
// of content.sqlite is left out; its size and the digests of the resources are still compared.
Result<void> PackageReader::verify_files_hashing(const CancelToken& token, bool hash_content) {
  VORLANE_ASSIGN_OR_RETURN(
      auto content,
      fs::open_regular_no_follow(path_ / "content.sqlite", {not_regular(), not_regular()}));
  auto content_mismatch = [] {
    return fail("checksum_mismatch", "Контрольная сумма базы словаря не совпала");
  };
  if (content.size != manifest_.content_bytes) return content_mismatch();
  if (hash_content) {
    VORLANE_ASSIGN_OR_RETURN(std::string digest, fs::fd_sha256(content.fd.get(), &token));
    if (digest != manifest_.content_sha256) return content_mismatch();
  }
  // Uses the descriptor that was hashed, so the header bytes come from the same file as the
  // digest.
  VORLANE_TRY(require_rollback_journal(content.fd.get()));

  VORLANE_ASSIGN_OR_RETURN(std::uint64_t entries,
                           count_rows(connection_, "SELECT COUNT(*) FROM entries"));
  if (entries != manifest_.entries) return fail("invalid_package", kBrokenStructure);
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t resources,
                           count_rows(connection_, "SELECT COUNT(*) FROM resources"));
  if (resources != manifest_.resources) return fail("invalid_package", "Не совпало число ресурсов");

  VORLANE_ASSIGN_OR_RETURN(
      auto rows, connection_.prepare_cached("SELECT resource_id,bytes,sha256 FROM resources"));
  auto resource_mismatch = [] {
    return fail("checksum_mismatch", "Контрольная сумма ресурса не совпала");
  };
  // Opened at the first resource: a package without any needs no folder.
  std::optional<ResourcesFolder> folder;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, rows.step());
    if (!row) break;
    // Asked once per resource; the hashing below gets the token too, since one large file can take
    // long.
    VORLANE_TRY(token.check());
    // The id becomes a file name in the steps below, so a malformed one has to stop the check
    // here.
    VORLANE_TRY(check_resource_id(rows.text(0)));
    if (!folder) {
      VORLANE_ASSIGN_OR_RETURN(folder, open_resources_folder(path_));
    }
    VORLANE_ASSIGN_OR_RETURN(stdfs::path file, resource_file(*folder, rows.text(0)));
    VORLANE_ASSIGN_OR_RETURN(std::uint64_t bytes, read_u64(rows, 1));
    // Hash through the descriptor that was checked, so the name cannot be
    // swapped for a link between the check and the read.
    VORLANE_ASSIGN_OR_RETURN(auto opened,
                             fs::open_regular_no_follow(file, {not_regular(), not_regular()}));
    // The size belongs to the opened file, so a wrong length is found without hashing.
    if (opened.size != bytes) return resource_mismatch();
    VORLANE_ASSIGN_OR_RETURN(std::string resource_digest, fs::fd_sha256(opened.fd.get(), &token));
    // The digest is compared with the sha256 column; the id itself has been tested only for its
    // form.
    if (resource_digest != rows.text(2)) return resource_mismatch();
  }
  return {};
}

Result<void> PackageReader::verify_with_cancel(const CancelToken& token) {
  return verify_all(token, true);
}

// Runs the same steps as verify_with_cancel except for the digest of content.sqlite. A changed
// byte that leaves the size alone can then show up only in the header, count and structure checks.
Result<void> PackageReader::verify_built(const CancelToken& token) {
  return verify_all(token, false);
}

namespace {

// The key check walks every reference and looks its row up at random.
Result<std::int64_t> count_key_violations(sqlite::Connection& connection,
                                          const CancelToken& token) {
  // Only a matter of speed, as for the integrity check.
  (void)connection.execute_batch(kCheckCache);
  // The count below is one long query with no loop here in which to ask the token, so SQLite calls
  // back while it runs. The handler holds the token by reference and ends with this function.
  sqlite::ProgressHandler handler(connection, 500, [&token] { return token.is_cancelled(); });
  return connection.query_int64("SELECT COUNT(*) FROM pragma_foreign_key_check");
}

}  // namespace

// The integrity check and the key check each take a whole read of the
// database, so the key check runs beside it on a connection of its own. A
// failure is told in the order the two would run one after another.
Result<void> PackageReader::verify_structure(const CancelToken& token) {
  // Written by the thread and read only after the block below, whose end joins the jthread.
  // Reading it inside the block would be a data race.
  Result<std::int64_t> violations;
  Result<void> integrity;
  {
    std::jthread keys([&] {
      // Connections are opened without SQLite's mutex and must not be used by two threads at once,
      // so this thread cannot borrow connection_. A failure to open becomes the result of the key
      // check.
      auto connection = open_connection(path_);
      violations = connection ? count_key_violations(*connection, token)
                              : Result<std::int64_t>(std::unexpected(connection.error()));
    });
    // The lambda catches the early returns of the macros, so a failure is stored in integrity
    // instead of leaving verify_structure.
    integrity = [&]() -> Result<void> {
      VORLANE_ASSIGN_OR_RETURN(auto check, connection_.prepare_cached("PRAGMA integrity_check"));
      VORLANE_ASSIGN_OR_RETURN(bool row, check.step());
      if (!row || check.text(0) != "ok") return fail("invalid_package", kBrokenStructure);
      return {};
    }();
  }
  VORLANE_TRY(integrity);
  VORLANE_ASSIGN_OR_RETURN(std::int64_t count, violations);
  if (count != 0) return fail("invalid_package", kBrokenStructure);
  return {};
}

// The outcome is stored, not returned at once, so that the cache size is put back after a failure
// as well as after a success.
Result<void> PackageReader::verify_all(const CancelToken& token, bool hash_content) {
  VORLANE_TRY(token.check());
  Result<void> outcome;
  // Must be read before the resize. If it cannot be read, there is no known size to return to and
  // the restore is skipped.
  const auto read_cache = connection_.query_int64("PRAGMA cache_size");
  {
    // The integrity check looks every row up in each of its table's indexes,
    // at random: with the reader's small cache most look-ups would read their
    // pages from the file again. Only a matter of speed, so a failure to
    // resize changes nothing; the cache and its memory are handed back after.
    (void)connection_.execute_batch(kCheckCache);
    // Lives only inside this block: were it still active below, a cancelled token could interrupt
    // the statements that restore the cache.
    sqlite::ProgressHandler handler(connection_, 500, [&token] { return token.is_cancelled(); });
    outcome = verify_files_hashing(token, hash_content);
    // The structure checks read the whole database, so they run only once the files and counts
    // have matched.
    if (outcome) outcome = verify_structure(token);
  }
  // SQLite reports the size in the form it was set, negative for KiB and positive for pages, so
  // the number can go back unchanged.
  if (read_cache) {
    (void)connection_.execute_batch("PRAGMA cache_size=" + std::to_string(*read_cache) +
                                    "; PRAGMA shrink_memory;");
  }
  // An interrupted query comes back as an SQLite error, so the token is asked again to report a
  // cancel as such. It takes precedence over any outcome, even a success.
  if (token.is_cancelled()) return CancelToken::cancelled_error();
  return outcome;
}

Result<StoredEntry> PackageReader::entry(std::string_view entry_id) {
  // The id asked for is selected as column 0, which keeps the column order that stored_entry
  // expects.
  VORLANE_ASSIGN_OR_RETURN(
      auto query, connection_.prepare_cached(
                      "SELECT ?1,parent_id,source_order,data FROM entries WHERE entry_id=?1"));
  VORLANE_TRY(query.bind(1, entry_id));
  VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
  if (!row) return fail("entry_not_found", "Статья не найдена");
  return stored_entry(query);
}

// Pages by position in source_order, not by offset: the caller passes the source_order of the last
// entry it received. With orders 0, 1, 2 and a page size of 2, the first call gives 0 and 1, and
// after=1 gives 2. An empty page marks the end. Rows sharing one source_order could be split by a
// page border and the rest skipped, so the values need to be distinct.
Result<std::vector<StoredEntry>> PackageReader::entries_page(std::uint32_t page_size,
                                                             std::optional<std::int64_t> after) {
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           connection_.prepare_cached("SELECT entry_id,parent_id,source_order,data "
                                                      "FROM entries WHERE source_order>?1 ORDER BY "
                                                      "source_order LIMIT ?2"));
  // Without after, -1 lets the row with order 0 through. A page size of 0 becomes 1, and a larger
  // one than kMaxEntriesPage is cut to it.
  VORLANE_TRY(
      query.bind_all(after.value_or(-1), std::clamp<std::int64_t>(page_size, 1, kMaxEntriesPage)));
  std::vector<StoredEntry> page;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
    if (!row) break;
    VORLANE_ASSIGN_OR_RETURN(auto stored, stored_entry(query));
    page.push_back(std::move(stored));
  }
  return page;
}

// Works only on an expiring row, because it moves the two ids out; the row must not be used
// afterwards.
Result<StoredEntry> StoredRow::parse() && {
  return parse_entry(std::move(entry_id), std::move(parent_id), source_order, data);
}

// Hands over one row at a time, so the table is never held in memory as a whole. An error from the
// handler ends the walk and is returned. The statement stays in use while the handler runs; a
// nested walk gets another one, as prepare_cached hands out only idle statements.
Result<void> PackageReader::for_each_row(const std::function<Result<void>(StoredRow)>& handler) {
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           connection_.prepare_cached("SELECT entry_id,parent_id,source_order,data "
                                                      "FROM entries ORDER BY source_order"));
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
    if (!row) return {};
    VORLANE_TRY(handler(
        StoredRow{query.string(0), query.optional_text(1), query.int64(2), query.string(3)}));
  }
}

// Wraps for_each_row, so an entry that does not parse stops the walk just like an error from the
// handler.
Result<void> PackageReader::for_each_entry(
    const std::function<Result<void>(StoredEntry)>& handler) {
  return for_each_row([&handler](StoredRow row) -> Result<void> {
    VORLANE_ASSIGN_OR_RETURN(auto stored, std::move(row).parse());
    return handler(std::move(stored));
  });
}

// The key is compared with the normalized column as it is, so the caller must pass it already
// normalized. DISTINCT keeps an entry with several matching headwords to one result, and the limit
// counts entries after that. With exact given, the headword's original text must be equal too.
Result<std::vector<HeadingMatch>> PackageReader::match_headword(
    std::string_view key, std::uint32_t limit, std::optional<std::string_view> exact) {
  VORLANE_ASSIGN_OR_RETURN(
      auto query,
      connection_.prepare_cached(
          "SELECT DISTINCT e.entry_id,e.display_headword FROM headwords h JOIN entries e "
          "ON e.entry_id=h.entry_id WHERE h.normalized=?1 AND (?3 IS NULL OR h.text=?3) "
          "ORDER BY e.entry_id LIMIT ?2"));
  VORLANE_TRY(query.bind_all(key, std::clamp<std::int64_t>(limit, 1, kMaxHeadwordMatches)));
  if (exact) {
    VORLANE_TRY(query.bind(3, *exact));
  } else {
    // SQLite keeps old bindings when a statement is reset, and this one is reused, so null is
    // bound outright. It switches the text condition off.
    VORLANE_TRY(query.bind_null(3));
  }
  std::vector<HeadingMatch> matches;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
    if (!row) break;
    matches.push_back({query.string(0), query.string(1)});
  }
  return matches;
}

// An unknown id is an error here, whereas resource_for_key answers an unknown key with an empty
// optional.
Result<ResourceMetadata> PackageReader::resource(std::string_view resource_id) {
  VORLANE_ASSIGN_OR_RETURN(
      auto query, connection_.prepare_cached("SELECT resource_id,key,mime,bytes,sha256 "
                                             "FROM resources WHERE resource_id=?1 LIMIT 1"));
  VORLANE_TRY(query.bind(1, resource_id));
  VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
  if (!row) return fail("resource_not_found", "Ресурс не найден");
  return resource_row(query);
}

Result<std::optional<ResourceMetadata>> PackageReader::resource_for_key(std::string_view key) {
  VORLANE_ASSIGN_OR_RETURN(std::string canonical, safe_resource_key(key));
  std::string folded = fold_resource_key(canonical);
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           connection_.prepare_cached("SELECT resource_id,key,mime,bytes,sha256 "
                                                      "FROM resources WHERE folded_key=?1"));
  VORLANE_TRY(query.bind(1, folded));
  VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
  if (!row) return std::optional<ResourceMetadata>();
  VORLANE_ASSIGN_OR_RETURN(auto resource, resource_row(query));
  return std::optional<ResourceMetadata>(std::move(resource));
}

Result<std::vector<ResourceMetadata>> PackageReader::resources() {
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           connection_.prepare_cached("SELECT resource_id,key,mime,bytes,sha256 "
                                                      "FROM resources ORDER BY key"));
  std::vector<ResourceMetadata> all;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
    if (!row) break;
    VORLANE_ASSIGN_OR_RETURN(auto resource, resource_row(query));
    all.push_back(std::move(resource));
  }
  return all;
}

// The form of the id is checked before it is used as a name, and a row must exist, so a file the
// database does not list is not handed out. Size and digest are not compared here.
Result<stdfs::path> PackageReader::resource_path(std::string_view resource_id) {
  VORLANE_TRY(check_resource_id(resource_id));
  VORLANE_TRY(resource(resource_id));
  VORLANE_ASSIGN_OR_RETURN(ResourcesFolder folder, open_resources_folder(path_));
  return resource_file(folder, resource_id);
}

}  // namespace vorlane_storage::package
