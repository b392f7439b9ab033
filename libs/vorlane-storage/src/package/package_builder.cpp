/*
 * Builds a dictionary package in a staging folder: a SQLite database of articles, resource files
 * named by their SHA-256, and a manifest written last. `create` lays out the folder and loads the
 * article identities of a previous version; articles and resources then arrive one at a time, a
 * parent before its children; `finish` uses the builder up, moving the staged rows, settling ids
 * and parent links and verifying the result. A transaction opened in `create` stays open between
 * calls, so each COMMIT in the scripts and in this code has to be followed by a new BEGIN until
 * `finish` ends the last one.
 */
#include "vorlane_storage/package/package_builder.hpp"

#include <array>
#include <span>
#include <thread>

#include "content_schema.hpp"
#include "identity_carry_over.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/json/writer.hpp"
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
namespace json = vorlane_model::json;
namespace stdfs = std::filesystem;

// The statements used while pushing, prepared once for the whole build and dropped together when
// `finish` starts its work.
struct PackageBuilder::Statements {
  sqlite::Statement parent_key;
  sqlite::Statement entry;
  sqlite::Statement headword;
  sqlite::Statement zone;
  sqlite::Statement link;
  sqlite::Statement resource_by_folded_key;
  sqlite::Statement resource;
};

namespace {

// The kinds as JSON string literals, quote marks included: the stored form
// of the headword and zone kind columns.
template <class E>
const std::string& kind_literal(E kind) {
  // Made on first use, once per enum type. The enum's value is the index, so its enumerators must
  // count from 0 in the order of the names.
  static const auto literals = [] {
    constexpr auto& names = json::EnumNames<E>::names;
    std::array<std::string, std::tuple_size_v<std::remove_cvref_t<decltype(names)>>> out;
    for (std::size_t i = 0; i < out.size(); ++i) json::append_quoted(out[i], names[i]);
    return out;
  }();
  return literals[static_cast<std::size_t>(kind)];
}

// Removes a temporary resource copy unless it was moved into place.
class PartFile {
 public:
  explicit PartFile(stdfs::path path) : path_(std::move(path)) {}
  // Not copyable, since a second owner would unlink the same file again.
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    // Only a stray temporary is left when this fails; the build's own
    // outcome is what the caller needs to hear.
    if (!path_.empty()) (void)fs::file_system().unlink(path_);
  }
  [[nodiscard]] const stdfs::path& path() const { return path_; }
  // An empty path tells the destructor that there is nothing to remove; call it only once the
  // rename has succeeded.
  void release() { path_.clear(); }

 private:
  stdfs::path path_;
};

}  // namespace

PackageBuilder::PackageBuilder(stdfs::path staging,
                               vorlane_model::package::PackageMetadata metadata,
                               sqlite::Connection connection)
    : staging_(std::move(staging)),
      package_metadata_(std::move(metadata)),
      connection_(std::move(connection)),
      copy_buffer_(std::make_unique<std::byte[]>(fs::kChunkSize)) {}

// Defaulted here, after the definition of `Statements`, because destroying the statements needs
// the complete type.
PackageBuilder::PackageBuilder(PackageBuilder&&) noexcept = default;
PackageBuilder& PackageBuilder::operator=(PackageBuilder&&) noexcept = default;
// Statements are finalised before the connection closes (member order).
PackageBuilder::~PackageBuilder() = default;

// Runs after the schema scripts, as SQLite resolves table names while preparing and the staged
// tables must already exist.
Result<void> PackageBuilder::prepare_statements() {
  auto prepare = [&](const char* sql) { return connection_.prepare(sql); };
  VORLANE_ASSIGN_OR_RETURN(auto parent_key,
                           prepare("SELECT identity_key FROM entries WHERE source_id=?1"));
  // `parent_id` is left out and stays NULL until `finish` fills it, because the parent's entry id
  // can still change in the identity carry-over.
  VORLANE_ASSIGN_OR_RETURN(
      auto entry, prepare("INSERT INTO entries(entry_id,source_id,source_order,parent_source_id,"
                          "identity_key,fingerprint,display_headword,data) "
                          "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)"));
  VORLANE_ASSIGN_OR_RETURN(auto headword,
                           prepare("INSERT INTO staged_headwords VALUES(?1,?2,?3,?4,?5)"));
  VORLANE_ASSIGN_OR_RETURN(auto zone, prepare("INSERT INTO staged_zones VALUES(?1,?2,?3,?4,?5)"));
  VORLANE_ASSIGN_OR_RETURN(auto link, prepare("INSERT INTO links VALUES(?1,?2,?3)"));
  VORLANE_ASSIGN_OR_RETURN(auto by_folded,
                           prepare("SELECT sha256 FROM resources WHERE folded_key=?1"));
  VORLANE_ASSIGN_OR_RETURN(auto resource,
                           prepare("INSERT INTO resources VALUES(?1,?2,?3,?4,?5,?6)"));
  // The order must match the fields of `Statements`: they all have the same type, so a swapped
  // pair would still compile.
  statements_ = std::make_unique<Statements>(
      Statements{std::move(parent_key), std::move(entry), std::move(headword), std::move(zone),
                 std::move(link), std::move(by_folded), std::move(resource)});
  return {};
}

// `previous` may be null for a first version. It is read only during this call; the builder keeps
// no pointer to it, just a copy of its identities in a temporary table.
Result<PackageBuilder> PackageBuilder::create(const stdfs::path& staging,
                                              vorlane_model::package::PackageMetadata metadata,
                                              PackageReader* previous) {
  VORLANE_TRY(validate_identifier(metadata.dictionary_id));
  VORLANE_TRY(validate_identifier(metadata.dictionary_version));
  // A name whose kind cannot be read counts as absent; creating the
  // folders below then reports the real failure.
  auto existing = fs::entry_kind(staging);
  // The folder must be new: even an empty one that already exists is refused.
  if (existing && *existing != fs::EntryKind::missing)
    return fail("staging_exists", "Временный пакет уже существует");
  VORLANE_TRY(fs::create_folders(staging / "resources"));

  VORLANE_ASSIGN_OR_RETURN(auto connection,
                           sqlite::Connection::open(stdfs::absolute(staging) / "content.sqlite"));
  // The scripts depend on this order. The last one ends with BEGIN IMMEDIATE, and SQLite ignores a
  // change of foreign_keys inside a transaction, so the staged script has to switch the checks off
  // before that.
  VORLANE_TRY(connection.execute_batch(schema::kConnectionSettings));
  VORLANE_TRY(connection.execute_batch(schema::kContentSchema));
  VORLANE_TRY(connection.execute_batch(schema::kStagedRows));
  VORLANE_TRY(connection.execute_batch(schema::kPreviousIdentity));

  if (previous != nullptr) {
    if (previous->manifest().package.dictionary_id != metadata.dictionary_id)
      return fail("dictionary_mismatch", "Предыдущая версия относится к другому словарю");
    // The previous package is open on another connection, so its rows are carried over one by one
    // instead of with a single INSERT from SELECT.
    VORLANE_ASSIGN_OR_RETURN(
        auto old_rows, previous->connection().prepare(
                           "SELECT entry_id,identity_key,fingerprint,parent_id FROM entries"));
    VORLANE_ASSIGN_OR_RETURN(
        auto insert, connection.prepare("INSERT INTO previous_identity VALUES(?1,?2,?3,?4)"));
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, old_rows.step());
      if (!row) break;
      insert.reset();
      VORLANE_TRY(insert.bind_borrowed(1, old_rows.text(0)));
      VORLANE_TRY(insert.bind_borrowed(2, old_rows.text(1)));
      VORLANE_TRY(insert.bind_borrowed(3, old_rows.text(2)));
      // NULL marks a top-level article and has to stay NULL: the carry-over starts its recursion
      // from the rows where the old parent IS NULL.
      if (old_rows.is_null(3)) {
        VORLANE_TRY(insert.bind_null(4));
      } else {
        VORLANE_TRY(insert.bind_borrowed(4, old_rows.text(3)));
      }
      VORLANE_TRY(insert.run());
    }
  }

  PackageBuilder builder(staging, std::move(metadata), std::move(connection));
  builder.has_previous_ = previous != nullptr;
  VORLANE_TRY(builder.prepare_statements());
  return builder;
}

// Writes the article row at once, then its headwords and zones to the staged tables and its links
// to their own table. The identity key is computed first because it needs the stored key of the
// parent.
Result<void> PackageBuilder::push(vorlane_model::entry::ImportedEntry entry) {
  VORLANE_TRY(token_.check());
  Statements& s = *statements_;

  // The identity key: SHA-256 of [raw headwords, parent's identity key].
  identity_buffer_.assign("[[");
  // Headwords `run` and `ran` without a parent give `[["run","ran"],null]`; with a parent, its key
  // in quotes replaces the null. Since the parent's key was made the same way, a changed headword
  // of an ancestor changes the keys of all its descendants.
  for (std::size_t i = 0; i < entry.raw_headwords.size(); ++i) {
    if (i > 0) identity_buffer_.push_back(',');
    json::append_quoted(identity_buffer_, entry.raw_headwords[i]);
  }
  identity_buffer_.append("],");
  if (entry.parent_source_id) {
    s.parent_key.reset();
    VORLANE_TRY(s.parent_key.bind_borrowed(1, *entry.parent_source_id));
    VORLANE_ASSIGN_OR_RETURN(bool found, s.parent_key.step());
    // A parent not pushed yet is a failed lookup, like any database failure.
    if (!found) return fail("database_error", kDatabaseMessage);
    json::append_quoted(identity_buffer_, s.parent_key.text(0));
    // Ends the read on `entries` before the insert below writes to that table.
    s.parent_key.reset();
  } else {
    identity_buffer_.append("null");
  }
  identity_buffer_.push_back(']');
  const std::string identity_key = vorlane_model::crypto::sha256_hex(identity_buffer_);
  const std::string entry_id = entry_ids_.next_text();
  // The count of articles pushed so far, so the first article gets 0, the second 1, and the UNIQUE
  // column never sees a repeat.
  VORLANE_ASSIGN_OR_RETURN(std::int64_t source_order, to_sqlite_integer(articles_));

  data_buffer_.clear();
  {
    json::JsonWriter writer(data_buffer_);
    json::write_json(writer, entry);
  }

  // SQLite refuses new bindings on a statement that has been stepped and not reset, so each insert
  // here begins with a reset.
  s.entry.reset();
  VORLANE_TRY(s.entry.bind_borrowed(1, entry_id));
  VORLANE_TRY(s.entry.bind_borrowed(2, entry.source_id));
  VORLANE_TRY(s.entry.bind(3, source_order));
  VORLANE_TRY(s.entry.bind_optional_borrowed(4, entry.parent_source_id));
  VORLANE_TRY(s.entry.bind_borrowed(5, identity_key));
  VORLANE_TRY(s.entry.bind_borrowed(6, entry.source_fingerprint));
  VORLANE_TRY(s.entry.bind_borrowed(7, entry.display_headword));
  VORLANE_TRY(s.entry.bind_borrowed(8, data_buffer_));
  VORLANE_TRY(s.entry.run());
  // Counted so that `finish` can leave out the parent links and the orphan check when there are no
  // children.
  if (entry.parent_source_id) ++children_;

  for (std::size_t i = 0; i < entry.headwords.size(); ++i) {
    const auto& headword = entry.headwords[i];
    s.headword.reset();
    VORLANE_TRY(s.headword.bind_borrowed(1, entry_id));
    // The position, counted from 0, keeps the order of the headwords and completes the key
    // (entry_id, ordinal) that the rows need once they are moved.
    VORLANE_TRY(s.headword.bind(2, static_cast<std::int64_t>(i)));
    VORLANE_TRY(s.headword.bind_borrowed(3, headword.text));
    VORLANE_TRY(s.headword.bind_borrowed(4, headword.search_form));
    VORLANE_TRY(s.headword.bind_borrowed(5, kind_literal(headword.kind)));
    VORLANE_TRY(s.headword.run());
  }
  for (std::size_t i = 0; i < entry.zones.size(); ++i) {
    const auto& zone = entry.zones[i];
    s.zone.reset();
    VORLANE_TRY(s.zone.bind_borrowed(1, entry_id));
    VORLANE_TRY(s.zone.bind(2, static_cast<std::int64_t>(i)));
    // The kind comes before the text here but last for headwords: these inserts name no columns,
    // so the numbers must follow the column order of each table.
    VORLANE_TRY(s.zone.bind_borrowed(3, kind_literal(zone.kind)));
    VORLANE_TRY(s.zone.bind_borrowed(4, zone.text));
    VORLANE_TRY(s.zone.bind_optional_borrowed(5, zone.source_tag));
    VORLANE_TRY(s.zone.run());
  }
  for (const auto& link : entry.links) {
    link_buffer_.clear();
    {
      json::JsonWriter writer(link_buffer_);
      json::write_json(writer, link);
    }
    s.link.reset();
    VORLANE_TRY(s.link.bind_borrowed(1, entry_id));
    // Together with the entry id this is the primary key, so a link id repeated within one article
    // fails the push.
    VORLANE_TRY(s.link.bind_borrowed(2, link.link_id));
    VORLANE_TRY(s.link.bind_borrowed(3, link_buffer_));
    VORLANE_TRY(s.link.run());
  }

  ++articles_;
  // The counter has already been raised, so a commit falls after a full batch. The new BEGIN keeps
  // a transaction open for the next call, and the staged tables outlast the commit because they
  // belong to the connection.
  if (articles_ % kArticlesPerCommit == 0)
    VORLANE_TRY(connection_.execute_batch("COMMIT; BEGIN IMMEDIATE;"));
  return {};
}

Result<void> PackageBuilder::metadata(vorlane_model::entry::DictionaryMetadata metadata) {
  // Replaces what was set before, so the last call counts; nothing reaches the database until
  // `finish`.
  package_metadata_.metadata = std::move(metadata);
  return {};
}

// Copies the file under a temporary name while hashing it, and only then decides whether it is
// new, already known or in conflict, since that comparison needs the digest.
Result<void> PackageBuilder::resource(vorlane_model::import::ImportedResource resource) {
  VORLANE_TRY(token_.check());
  VORLANE_ASSIGN_OR_RETURN(std::string canonical, safe_resource_key(resource.key));
  const AppError link_refused("unsafe_resource_path",
                              "Символическая ссылка не является ресурсом пакета");
  // The importer names the file: a link is refused, and a FIFO or a device
  // must neither block the open nor feed the copy without end.
  VORLANE_ASSIGN_OR_RETURN(
      auto source,
      fs::open_regular_no_follow(
          resource.path,
          {link_refused, AppError("unsafe_resource_path", "Ресурс не является обычным файлом")}));
  std::string folded = fold_resource_key(canonical);

  stdfs::path resources = staging_ / "resources";
  // The copy lies in the folder of its final name, so the rename stays within one file system. Any
  // return before `release` removes it.
  PartFile part(resources / (vorlane_model::id::new_uuid_v4_text() + ".part"));
  VORLANE_ASSIGN_OR_RETURN(auto target_fd, fs::create_new(part.path()));
  vorlane_model::crypto::Sha256 digest;
  std::uint64_t byte_count = 0;
  const std::span<std::byte> buffer(copy_buffer_.get(), fs::kChunkSize);
  while (true) {
    // Checked for each chunk, so cancelling does not have to wait for the end of a large file.
    VORLANE_TRY(token_.check());
    VORLANE_ASSIGN_OR_RETURN(std::size_t got, fs::read_some(source.fd.get(), buffer));
    if (got == 0) break;
    std::string_view chunk(reinterpret_cast<const char*>(buffer.data()), got);
    // Digest, copy and byte count all come from the same chunk, so they agree with each other even
    // if the source changes during the copy.
    digest.update(chunk);
    VORLANE_TRY(fs::write_all(target_fd.get(), chunk));
    byte_count += got;
  }
  // The content is flushed before the file gets its final name; the entry in the folder itself is
  // synced later by `finish`.
  VORLANE_TRY(fs::full_flush(target_fd.get()));
  target_fd.reset();
  const std::string sha256 = digest.finish_hex();

  Statements& s = *statements_;
  s.resource_by_folded_key.reset();
  VORLANE_TRY(s.resource_by_folded_key.bind_borrowed(1, folded));
  VORLANE_ASSIGN_OR_RETURN(bool known, s.resource_by_folded_key.step());
  // A repeat with the same content succeeds without a second row. Different content under one
  // folded key is an error, because the column is unique and can hold only one of the two.
  if (known) {
    bool same = s.resource_by_folded_key.text(0) == sha256;
    s.resource_by_folded_key.reset();
    if (same) return {};
    return fail("ambiguous_resource", "Ресурсы с одинаковым именем содержат разные данные");
  }
  stdfs::path target = resources / sha256;
  auto target_kind = fs::entry_kind(target);
  // An existing target means that another key brought the same bytes: `a.png` and `b.png` with
  // equal content give two rows but one file, and the second copy is removed by `part`.
  if (!target_kind || *target_kind == fs::EntryKind::missing) {
    VORLANE_TRY(fs::rename_exclusive(part.path(), target));
    part.release();
  }

  std::string_view mime_type = mime(resource.key);
  VORLANE_ASSIGN_OR_RETURN(std::int64_t bytes, to_sqlite_integer(byte_count));
  s.resource.reset();
  VORLANE_TRY(s.resource.bind_borrowed(1, canonical));
  VORLANE_TRY(s.resource.bind_borrowed(2, folded));
  // The digest is stored twice, as the resource id here and as the checksum in the last column.
  VORLANE_TRY(s.resource.bind_borrowed(3, sha256));
  VORLANE_TRY(s.resource.bind_borrowed(4, mime_type));
  VORLANE_TRY(s.resource.bind(5, bytes));
  VORLANE_TRY(s.resource.bind_borrowed(6, sha256));
  return s.resource.run();
}

Result<PreparedPackage> PackageBuilder::finish() && {
  CancelToken token = token_;
  VORLANE_TRY(token.check());
  Result<PreparedPackage> outcome = finish_cancellable(token);
  // Cancellation overrides any outcome, so a statement interrupted by it is reported as cancelled
  // and not as a database error, and even a completed build is not handed out.
  if (token.is_cancelled()) return CancelToken::cancelled_error();
  return outcome;
}

Result<PreparedPackage> PackageBuilder::finish_cancellable(const CancelToken& token) {
  if (articles_ == 0) return fail("empty_dictionary", "Словарь не содержит статей");
  std::uint64_t resource_count = 0;
  // Pushing is over, and its statements go before the staged rows move.
  statements_.reset();
  {
    // Lets a long SQL statement be interrupted when the token is cancelled. The block ends before
    // `close`, so the handler and the `store` statement are gone by then; SQLite does not fully
    // close a connection with live statements.
    sqlite::ProgressHandler handler(connection_, 500, [&token] { return token.is_cancelled(); });
    VORLANE_TRY(connection_.execute_batch(schema::kMoveStaged));
    VORLANE_TRY(connection_.execute_batch(schema::kDeferredIndexes));
    // Must precede the parent links, which copy the final ids. If a new article N takes over the
    // old id O, its headwords, zones and links follow by cascade, and its children then get O as
    // their parent id.
    if (has_previous_) VORLANE_TRY(connection_.execute_batch(schema::kIdentityCarryOver));
    if (children_ > 0) {
      VORLANE_TRY(connection_.execute_batch(schema::kParentLinks));
      // When no entry has the wanted source id, the subquery of the update yields NULL, and that
      // is what is counted here.
      VORLANE_ASSIGN_OR_RETURN(
          std::int64_t orphans,
          connection_.query_int64(
              "SELECT COUNT(*) FROM entries WHERE parent_source_id IS NOT NULL AND "
              "parent_id IS NULL"));
      if (orphans > 0) return fail("invalid_parent", "Не найдена родительская статья");
    }
    // Ends the transaction begun by the last script that opened one; the metadata insert below
    // commits on its own.
    VORLANE_TRY(connection_.execute_batch("COMMIT;"));
    std::string metadata_json = json::to_compact(package_metadata_);
    VORLANE_ASSIGN_OR_RETURN(auto store,
                             connection_.prepare("INSERT INTO metadata VALUES('package',?1)"));
    // Written from the same `package_metadata_` that goes into the manifest, so the two describe
    // the same package.
    VORLANE_TRY(store.bind(1, metadata_json));
    VORLANE_TRY(store.run());
    VORLANE_ASSIGN_OR_RETURN(std::int64_t resources,
                             connection_.query_int64("SELECT COUNT(*) FROM resources"));
    VORLANE_ASSIGN_OR_RETURN(resource_count, to_u64(resources));
    VORLANE_TRY(connection_.execute_batch("PRAGMA optimize;"));
  }
  // Size, digest and verification below read the file, so the connection that wrote it has to be
  // closed first.
  if (!connection_.close()) return fail("database_error", "Не удалось закрыть базу пакета: SQLite");

  const stdfs::path content = staging_ / "content.sqlite";
  VORLANE_ASSIGN_OR_RETURN(auto content_fd, fs::open_read(content));
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t content_bytes, fs::file_size(content_fd.get()));

  vorlane_model::package::PackageManifest manifest;
  manifest.package = package_metadata_;
  manifest.content_bytes = content_bytes;
  manifest.entries = articles_;
  manifest.resources = resource_count;
  // The flush waits on the disk while the digest and the check of everything
  // else each take a whole read of the database: the three run side by side,
  // the flush and the digest on threads of their own. Reading needs no flush,
  // the file's content is final; what needs it is the manifest, written only
  // once all three have passed. A failure is told in the order the steps
  // would run one after another: flush, check, digest.
  Result<void> flushed;
  Result<std::string> content_sha256;
  Result<void> verified;
  {
    // Both threads are joined at the end of this block, before their results are read. Each result
    // has a single writer and is declared outside the block, so no lock is needed.
    std::jthread flushing([&] {
      flushed = [&]() -> Result<void> {
        VORLANE_TRY(fs::sync_file(content));
        return fs::sync_directory(staging_ / "resources");
      }();
    });
    std::jthread hashing([&] { content_sha256 = fs::fd_sha256(content_fd.get(), &token); });
    verified = [&]() -> Result<void> {
      // The manifest has no digest yet at this point; it is still being computed on the other
      // thread.
      VORLANE_ASSIGN_OR_RETURN(auto reader, PackageReader::open_unfinished(staging_, manifest));
      return reader.verify_built(token);
    }();
  }
  VORLANE_TRY(flushed);
  VORLANE_TRY(verified);
  VORLANE_TRY(content_sha256);
  manifest.content_sha256 = std::move(*content_sha256);
  // The manifest is what marks the folder a package, so it appears whole or
  // not at all: a torn one would be taken for a finished build and refused
  // by every verification, and no rebuild would replace it.
  VORLANE_TRY(fs::write_file_durable(staging_ / "manifest.json", json::to_pretty(manifest)));
  return PreparedPackage{staging_, std::move(manifest)};
}

}  // namespace vorlane_storage::package
