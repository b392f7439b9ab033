/*
 * Keeps a SQLite index of dictionary words under their one-deletion signatures and answers a query
 * with up to three indexed words that lie one edit away from it. `open_writer` creates the tables;
 * `populate` then fills one segment per generation and dictionary version, taking headwords from
 * the search index in resumable transactions, and sets `ready` only after the segment's signatures
 * are in. `read_suggestions` opens its own read-only connection, uses ready segments alone, and
 * tells by its status how many of the expected ones it had. Writer and reader meet only in the
 * file, so the `ready` flag is what keeps half-built segments out of answers.
 */
#include "typo/typo_store.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "index/index_store.hpp"
#include "index/row_inserter.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_search/morphology/language.hpp"
#include "vorlane_search/typo/typo_words.hpp"
#include "vorlane_storage/database.hpp"
#include "vorlane_storage/sqlite/transaction.hpp"

namespace vorlane_search::typo::detail {

using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_model::search::SearchAssistance;
using vorlane_model::search::TypoStatus;
using vorlane_model::search::TypoSuggestion;
using vorlane_storage::sqlite::Connection;
using vorlane_storage::sqlite::OpenOptions;
using vorlane_storage::sqlite::Statement;
using vorlane_storage::sqlite::Transaction;

namespace {

// The version set at the end has to equal `kSchemaVersion`, or the reader reports the file as
// unavailable. The UNIQUE constraints carry the "ON CONFLICT DO NOTHING" inserts below, and the
// one on words also gives `write_keys` its walk in form order. Without a rowid, `typo_keys` is
// stored in primary key order, so one signature's words in a segment lie side by side.
constexpr const char* kSchema = R"sql(
CREATE TABLE typo_segments(
  id INTEGER PRIMARY KEY,
  generation_id TEXT NOT NULL,
  dictionary_id TEXT NOT NULL,
  dictionary_version TEXT NOT NULL,
  ready INTEGER NOT NULL DEFAULT 0,
  last_document INTEGER NOT NULL DEFAULT 0,
  UNIQUE(generation_id, dictionary_id, dictionary_version));
CREATE TABLE typo_words(
  id INTEGER PRIMARY KEY,
  segment_id INTEGER NOT NULL REFERENCES typo_segments(id) ON DELETE CASCADE,
  form TEXT NOT NULL,
  UNIQUE(segment_id, form));
CREATE TABLE typo_keys(
  segment_id INTEGER NOT NULL REFERENCES typo_segments(id) ON DELETE CASCADE,
  signature TEXT NOT NULL,
  word_id INTEGER NOT NULL,
  PRIMARY KEY(segment_id, signature, word_id)) WITHOUT ROWID;
PRAGMA user_version=2;
)sql";

// Counts documents, not words: a batch may store many more or far fewer forms than this.
constexpr std::int64_t kScanBatch = 1024;
// One look-up is one signature in one segment. A query of 7 different letters has 8 signatures, so
// 128 segments just fit (1024) and 129 would be cut short.
constexpr std::size_t kMaxLookups = 1024;
// Summed over all look-ups of a query, with repeated and rejected words counted too.
constexpr std::size_t kMaxRows = 512;
// Distinct forms examined, whether or not they pass the distance test.
constexpr std::size_t kMaxWords = 256;
// Has to match the LIMIT of `kSignatureLookup`: 64 rows are used and the 65th only shows that
// there were more. With a smaller LIMIT the cut would go unnoticed.
constexpr std::size_t kRowsPerLookup = 65;
constexpr std::size_t kMaxSuggestions = 3;

}  // namespace

// SQLite reports version 0 for a database that never set one, so 0 stands for a new file. A file
// of any other version is returned without an error, so a caller that needs the current tables has
// to ask `version` itself.
Result<Connection> open_writer(const std::filesystem::path& path) {
  OpenOptions options;
  options.busy_timeout = std::chrono::milliseconds(250);
  VORLANE_ASSIGN_OR_RETURN(auto connection, Connection::open(path, options));
  VORLANE_ASSIGN_OR_RETURN(auto schema, version(connection));
  // auto_vacuum only takes effect before the first table exists.
  if (schema == 0) VORLANE_TRY(connection.execute_batch("PRAGMA auto_vacuum=INCREMENTAL;"));
  // SQLite has foreign keys off by default on each connection and ignores the switch inside a
  // transaction, so it is set here, ahead of the schema; without it the ON DELETE CASCADE clauses
  // do nothing. WAL lets searches read while a scan writes. A negative cache size is in KiB, here
  // 8 MiB.
  VORLANE_TRY(
      connection.execute_batch("PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; "
                               "PRAGMA synchronous=NORMAL;PRAGMA cache_size=-8192;"));
  if (schema == 0) {
    // Tables and version number appear together or not at all, so a failed creation leaves version
    // 0 and the next opening tries again.
    VORLANE_TRY(vorlane_storage::in_transaction(
        connection, [&]() -> Result<void> { return connection.execute_batch(kSchema); }));
  }
  return connection;
}

Result<std::int64_t> version(Connection& connection) {
  return connection.query_int64("PRAGMA user_version");
}

namespace {

struct ScanState {
  std::int64_t segment_id = 0;
  bool ready = false;
  // The highest document id whose words are committed; 0 starts ahead of every positive id.
  std::int64_t last_document = 0;
};

// The segment's row, inserted unless it exists.
Result<ScanState> open_segment(Connection& writer, const std::string& generation,
                               const index::VersionKey& key) {
  // A row already there keeps its `ready` and `last_document`, which is how a later run finds its
  // resume point. The select follows in both cases, because the insert does not tell which one it
  // was.
  VORLANE_ASSIGN_OR_RETURN(
      auto insert,
      writer.prepare("INSERT INTO typo_segments(generation_id,dictionary_id,dictionary_version) "
                     "VALUES(?1,?2,?3) ON CONFLICT DO NOTHING"));
  VORLANE_TRY(insert.bind_all(generation, key.dictionary_id, key.dictionary_version));
  VORLANE_TRY(insert.run());
  VORLANE_ASSIGN_OR_RETURN(auto lookup,
                           writer.prepare("SELECT id,ready,last_document FROM "
                                          "typo_segments WHERE generation_id=?1 AND "
                                          "dictionary_id=?2 AND dictionary_version=?3"));
  VORLANE_TRY(lookup.bind_all(generation, key.dictionary_id, key.dictionary_version));
  VORLANE_ASSIGN_OR_RETURN(bool found, lookup.step());
  if (!found) return std::unexpected(vorlane_storage::sqlite::SqliteError{}.to_app_error());
  return ScanState{lookup.int64(0), lookup.int64(1) == 1, lookup.int64(2)};
}

// Words whose signatures are worked out and inserted together; bounds the
// memory of the last batch whatever the dictionary's size.
constexpr std::int64_t kKeyWords = 32768;

// One signature row, its text kept in a shared buffer.
struct KeyRow {
  // A position rather than a view, since the buffer may move as it grows while rows are collected.
  // If "cat" comes first, its signatures cat, at, ct and ca get offsets 0, 3, 5 and 7.
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::int64_t word = 0;
};

// The signature rows of up to `kKeyWords` words of the segment after
// `after` in form order, sorted as the key table is; `after` moves to the
// last form read. None when no word is left.
Result<std::vector<KeyRow>> next_keys(Statement& words, std::int64_t segment, std::string& after,
                                      std::string& texts, const CancelToken& cancel) {
  words.reset();
  VORLANE_TRY(words.bind(1, segment));
  VORLANE_TRY(words.bind_borrowed(2, after));
  VORLANE_TRY(words.bind(3, kKeyWords));
  std::vector<KeyRow> keys;
  texts.clear();
  // Holds the new position while rows are read, so that the bound `after` does not change under
  // the running query; it moves over only after the reset below.
  std::string last;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, words.step());
    if (!row) break;
    VORLANE_TRY(cancel.check());
    last = words.string(0);
    for (const std::string& signature : signatures(last)) {
      keys.push_back({static_cast<std::uint32_t>(texts.size()),
                      static_cast<std::uint32_t>(signature.size()), words.int64(1)});
      texts += signature;
    }
  }
  words.reset();
  // Without a row `after` stays and `keys` is empty, which ends the loop in `write_keys`. Empty
  // keys cannot mean words without signatures, as each word is its own first signature.
  if (!last.empty()) after = std::move(last);
  auto text = [&texts](const KeyRow& k) {
    return std::string_view(texts).substr(k.offset, k.length);
  };
  // Byte order, as SQLite compares text by default, then word id: with the segment fixed, this is
  // the primary key order of `typo_keys`.
  std::sort(keys.begin(), keys.end(), [&](const KeyRow& a, const KeyRow& b) {
    const int order = text(a).compare(text(b));
    return order != 0 ? order < 0 : a.word < b.word;
  });
  return keys;
}

// The signature rows of every word of the segment, once its scan has found
// them all: a segment is read only once ready, and going in sorted, the
// rows append to the key table's range of the segment instead of landing
// all over it batch after batch (each batch then rewrote most of its pages).
// Rows already there (an older scan's) are kept.
Result<void> write_keys(Connection& writer, std::int64_t segment, const CancelToken& cancel) {
  // Pages by the last form read instead of an offset, so a batch starts where the one before ended
  // without stepping over earlier words. The empty string that `after` begins with sorts before
  // all stored forms.
  VORLANE_ASSIGN_OR_RETURN(auto words,
                           writer.prepare("SELECT form,id FROM typo_words WHERE segment_id=?1 AND "
                                          "form>?2 ORDER BY form LIMIT ?3"));
  using Keys = index::detail::RowInserter<std::int64_t, std::string_view, std::int64_t>;
  VORLANE_ASSIGN_OR_RETURN(
      auto insert,
      Keys::create(writer, "INSERT OR IGNORE INTO typo_keys(segment_id,signature,word_id) VALUES"));
  std::string after, texts;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(auto keys, next_keys(words, segment, after, texts, cancel));
    if (keys.empty()) return {};
    for (const KeyRow& key : keys) {
      VORLANE_TRY(cancel.check());
      VORLANE_TRY(
          insert.add({segment, std::string_view(texts).substr(key.offset, key.length), key.word}));
    }
    // Has to come before the next `next_keys`, which clears the buffer that the added views point
    // into.
    VORLANE_TRY(insert.finish());
  }
}

}  // namespace

// Can be called again after a cancel or an error: words and resume point are committed together,
// so the scan goes on after the last committed batch. A segment already marked ready returns at
// once.
Result<void> populate(Connection& index, Connection& writer, const std::string& generation,
                      const index::VersionKey& key, const CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(ScanState state, open_segment(writer, generation, key));
  if (state.ready) return {};
  const std::int64_t segment_id = state.segment_id;
  std::int64_t last_document = state.last_document;

  // The limit sits on the documents inside, since on the joined rows it could cut a document's
  // headwords in two and the resume point would skip the rest. The left join keeps documents
  // without headwords; otherwise a batch made up of them would look like the end of the segment.
  VORLANE_ASSIGN_OR_RETURN(
      auto batch,
      index.prepare(
          "SELECT d.id,h.form FROM (SELECT id FROM documents WHERE generation_id=?1 "
          "AND dictionary_id=?2 AND dictionary_version=?3 AND id>?4 ORDER BY id "
          "LIMIT ?5) AS d LEFT JOIN headwords AS h ON h.doc_id=d.id ORDER BY d.id,h.form"));
  VORLANE_ASSIGN_OR_RETURN(
      auto insert_word,
      writer.prepare(
          "INSERT INTO typo_words(segment_id,form) VALUES(?1,?2) ON CONFLICT DO NOTHING"));
  VORLANE_ASSIGN_OR_RETURN(auto advance,
                           writer.prepare("UPDATE typo_segments SET last_document=?2 WHERE id=?1"));
  VORLANE_ASSIGN_OR_RETURN(auto finish,
                           writer.prepare("UPDATE typo_segments SET ready=1 WHERE id=?1"));

  while (true) {
    VORLANE_TRY(cancel.check());
    VORLANE_ASSIGN_OR_RETURN(auto transaction, Transaction::begin(writer));
    batch.reset();
    VORLANE_TRY(batch.bind(1, generation));
    VORLANE_TRY(batch.bind(2, key.dictionary_id));
    VORLANE_TRY(batch.bind(3, key.dictionary_version));
    VORLANE_TRY(batch.bind(4, last_document));
    VORLANE_TRY(batch.bind(5, kScanBatch));
    std::int64_t last_seen = last_document;
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, batch.step());
      if (!row) break;
      VORLANE_TRY(cancel.check());
      // Moves ahead of the checks below, so documents that yield no word still count as read.
      last_seen = batch.int64(0);
      if (batch.is_null(1)) continue;
      const std::string_view form = batch.text(1);
      if (!eligible_word(form)) continue;
      insert_word.reset();
      VORLANE_TRY(insert_word.bind(1, segment_id));
      // `form` belongs to the current row of `batch`, so the insert has to run before the next
      // step.
      VORLANE_TRY(insert_word.bind_borrowed(2, form));
      VORLANE_TRY(insert_word.run());
    }
    VORLANE_TRY(cancel.check());
    // No document lies after the resume point. With 2500 documents the batches hold 1024, 1024 and
    // 452, and a fourth, empty one gets here. Signatures and `ready` share its transaction, so a
    // reader that sees the flag also sees the signatures.
    if (last_seen == last_document) {
      VORLANE_TRY(write_keys(writer, segment_id, cancel));
      finish.reset();
      VORLANE_TRY(finish.bind(1, segment_id));
      VORLANE_TRY(finish.run());
      return transaction.commit();
    }
    advance.reset();
    VORLANE_TRY(advance.bind(1, segment_id));
    VORLANE_TRY(advance.bind(2, last_seen));
    VORLANE_TRY(advance.run());
    VORLANE_TRY(transaction.commit());
    // Follows the commit, so the position in memory matches the stored one.
    last_document = last_seen;
  }
}

bool damaged(const std::filesystem::path& path) {
  OpenOptions options;
  options.read_only = true;
  options.create = false;
  auto connection = Connection::open(path, options);
  if (!connection) return connection.error().damaged();
  {
    // Stops at the first problem; a sound file gives the single row "ok". The errors met on the
    // way count only if they mean damage, so a busy file is not condemned.
    auto check = connection->prepare("PRAGMA quick_check(1)");
    if (!check) return check.error().damaged();
    auto row = check->step();
    if (!row) return row.error().damaged();
    if (!*row || check->text(0) != "ok") return true;
  }
  // Preparing is enough, as SQLite resolves tables and columns then; a missing one comes back as
  // its generic error.
  for (const char* sql : {kSegmentLookup, kSignatureLookup}) {
    auto statement = connection->prepare(sql);
    if (!statement && (statement.error().damaged() || statement.error().generic_error()))
      return true;
  }
  return false;
}

Result<void> quarantine(const std::filesystem::path& path) {
  return index::detail::quarantine(path, "search-assist");
}

// Looks up the query's signatures in each ready segment and keeps the words at distance 1. Two
// words one edit apart share a signature: for "cta" and the stored "cat" these are "ca" and "ct".
// Reaching a limit is not an error: the words found so far are ranked and `limited` is set.
Result<SearchAssistance> read_suggestions(const std::filesystem::path& path,
                                          const std::string& generation,
                                          std::span<const index::VersionKey> versions,
                                          std::size_t expected_count, std::string_view query,
                                          const CancelToken& cancel) {
  SearchAssistance assistance;
  assistance.typo_status = TypoStatus::ready;
  assistance.limited = false;
  // With nothing to index the answer is complete, even if the file does not exist.
  if (expected_count == 0) return assistance;
  VORLANE_ASSIGN_OR_RETURN(bool present, index::detail::file_exists(path));
  if (versions.empty() || !present) {
    assistance.typo_status = TypoStatus::building;
    return assistance;
  }
  OpenOptions options;
  options.read_only = true;
  options.create = false;
  // A search would rather report `unavailable` than wait for the writer.
  options.busy_timeout = std::chrono::milliseconds(5);
  VORLANE_ASSIGN_OR_RETURN(auto connection, Connection::open(path, options));
  // One transaction over all reads, so the flags, words and signatures come from the same state of
  // the file whatever the writer commits meanwhile.
  VORLANE_ASSIGN_OR_RETURN(auto transaction, Transaction::begin(connection));
  VORLANE_ASSIGN_OR_RETURN(auto schema, version(connection));
  // Comes before the statements are prepared, as a file of another version may lack their tables
  // or columns.
  if (schema != kSchemaVersion) {
    assistance.typo_status = TypoStatus::unavailable;
    return assistance;
  }

  std::vector<std::int64_t> segments;
  {
    VORLANE_ASSIGN_OR_RETURN(auto lookup, connection.prepare(kSegmentLookup));
    for (const auto& version : versions) {
      VORLANE_TRY(cancel.check());
      lookup.reset();
      VORLANE_TRY(lookup.bind(1, generation));
      VORLANE_TRY(lookup.bind_borrowed(2, version.dictionary_id));
      VORLANE_TRY(lookup.bind_borrowed(3, version.dictionary_version));
      VORLANE_ASSIGN_OR_RETURN(bool found, lookup.step());
      if (found && lookup.int64(1) == 1) segments.push_back(lookup.int64(0));
    }
  }
  // With 3 expected, 3 ready segments give `ready`, 2 give `partial` and 0 give `building`. A
  // partial index is still searched below.
  if (segments.size() == expected_count) {
    assistance.typo_status = TypoStatus::ready;
  } else if (segments.empty()) {
    assistance.typo_status = TypoStatus::building;
  } else {
    assistance.typo_status = TypoStatus::partial;
  }

  std::vector<Candidate> candidates;
  std::unordered_set<std::string> seen;
  std::size_t lookups = 0;
  std::size_t rows_used = 0;
  const std::size_t query_length = morphology::character_count(query);
  VORLANE_ASSIGN_OR_RETURN(auto forms, connection.prepare(kSignatureLookup));
  bool stop = false;
  // Signatures outside, segments inside: each signature is tried in all segments before the next,
  // so a limit does not favour the first dictionary. The query itself comes first and finds the
  // words with one letter more.
  for (const auto& signature : signatures(query)) {
    for (std::int64_t segment_id : segments) {
      VORLANE_TRY(cancel.check());
      if (lookups == kMaxLookups) {
        assistance.limited = true;
        stop = true;
        break;
      }
      forms.reset();
      VORLANE_TRY(forms.bind(1, segment_id));
      VORLANE_TRY(forms.bind_borrowed(2, signature));
      ++lookups;
      std::size_t row_in_lookup = 0;
      while (true) {
        VORLANE_ASSIGN_OR_RETURN(bool row, forms.step());
        if (!row) break;
        VORLANE_TRY(cancel.check());
        // Tested when a further row has arrived, so a search that ends on exactly 512 rows is not
        // called limited.
        if (rows_used == kMaxRows || seen.size() == kMaxWords) {
          assistance.limited = true;
          stop = true;
          break;
        }
        ++row_in_lookup;
        ++rows_used;
        // A 65th row only tells that this signature has more words than a
        // look-up reads.
        if (row_in_lookup == kRowsPerLookup) {
          assistance.limited = true;
          // Leaves only this look-up; the other segments and signatures still get their turn,
          // unlike the limits that set `stop`.
          break;
        }
        std::string form = forms.string(0);
        // The same word returns through other signatures and other segments; only its first
        // arrival is measured.
        if (!seen.insert(form).second) continue;
        // Drops the query itself (0) and words that share a signature but are two edits away, such
        // as "abc" and "bcd", which meet in "bc".
        if (osa_distance(query, form) != 1) continue;
        const std::size_t form_length = morphology::character_count(form);
        const std::size_t prefix = common_prefix(query, form);
        // The sizes are unsigned, so the smaller is taken from the larger to avoid wrapping. At
        // distance 1 the result is 0 for a changed letter or a swap and 1 for an added or missing
        // letter.
        const std::size_t difference =
            form_length > query_length ? form_length - query_length : query_length - form_length;
        candidates.push_back({std::move(form), prefix, difference});
      }
      if (stop) break;
    }
    if (stop) break;
  }
  rank_candidates(candidates);
  for (std::size_t i = 0; i < candidates.size() && i < kMaxSuggestions; ++i) {
    assistance.suggestions.push_back(TypoSuggestion{candidates[i].form, 1});
  }
  VORLANE_TRY(transaction.commit());
  return assistance;
}

}  // namespace vorlane_search::typo::detail
