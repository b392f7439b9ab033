#pragma once

namespace vorlane_search::index::detail {

inline constexpr const char* kIndexPragmas =
    "PRAGMA foreign_keys=ON;PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;";

// The writer's page cache, in KiB; while a phase runs, the indexes it
// inserts into at random (documents by entry id, headword keys by form) get
// the larger one, so that they stay in memory instead of being read back
// page by page. After a phase the cache shrinks back and its memory is freed.
// While a phase runs, the log copier (log_copier.hpp) copies the log into
// the database beside the writer, and the writer copies nothing itself; when
// the copier could not start, the writer's own copy at a commit waits until
// the log has grown to 64 MiB (in 4 KiB pages), so that even then a page that
// several batches rewrite (FTS5 merging its segments) is copied and synced
// once instead of after every batch.
inline constexpr const char* kWriterCache =
    "PRAGMA cache_size=-32768;PRAGMA wal_autocheckpoint=1000;";
inline constexpr const char* kBuildCache = "PRAGMA cache_size=-65536;";
inline constexpr const char* kBuildCopiedByCopier = "PRAGMA wal_autocheckpoint=0;";
inline constexpr const char* kBuildCopiedByWriter = "PRAGMA wal_autocheckpoint=16384;";
// A phase's commits sync the log (outside a phase the index's commits need
// not, as SQLite's normal setting for a log has it): when a phase answers,
// its rows are on disk in the log, and the copy into the database may come
// later, since SQLite reads a synced log back after a crash or a power cut.
// Set before the phase's first transaction, as SQLite requires.
inline constexpr const char* kPhaseCommitsSynced = "PRAGMA synchronous=FULL;";
inline constexpr const char* kCommitsUnsynced = "PRAGMA synchronous=NORMAL;";
// A copy of what the log holds committed, never waiting for a reader or the
// writer: the copier's, and the writer's own once a phase has ended when the
// copier could not make it, or when the phase's commits could not be set
// to sync the log, so that the phase's last batch is in the database and
// synced when the phase answers.
inline constexpr const char* kPhaseCheckpoint = "PRAGMA wal_checkpoint(PASSIVE);";

// FTS5 writes the rows it holds in memory out as a new segment of its index
// once they pass this size (its own default is 1 MiB), and merges those
// segments as they pile up: with the larger size a full-text phase writes
// far fewer, larger segments and merges them far less. What a search
// finds does not depend on how the index is cut into segments. The setting
// is FTS5's own, kept in the table's configuration.
inline constexpr const char* kFullTextPendingBytes =
    "INSERT INTO fulltext(fulltext, rank) VALUES('hashsize', 33554432);";

inline constexpr int kIndexSchemaVersion = 5;

// The full-text rankings worked out when a segment's full-text phase ends
// (schema version 2), so that a search for a common word need not rank every
// match. bm25 depends on the whole table (its rows, tokens and the rows
// holding the term), so what is kept is what does not: per segment its rows
// and tokens; per segment and term the documents holding it; and for terms
// held by many documents of a segment, the matches grouped by their weighted
// term frequency and, within a group, in the order that any table's bm25
// gives them (shorter documents first, then form and entry id), cut after
// a fixed depth (kept as `kKeptRankingSchema` keeps them); and each
// document's size in tokens, with which the few matches of a rare term are
// ranked without reading FTS5's own sizes. Rows of a segment go whenever
// its full-text rows go.
inline constexpr const char* kRankingSchema = R"sql(
CREATE TABLE ranking_segments(
  id INTEGER PRIMARY KEY,
  generation_id TEXT NOT NULL,
  dictionary_id TEXT NOT NULL,
  dictionary_version TEXT NOT NULL,
  rows INTEGER NOT NULL,
  tokens INTEGER NOT NULL,
  first_doc INTEGER NOT NULL,
  last_doc INTEGER NOT NULL,
  min_length INTEGER NOT NULL,
  max_length INTEGER NOT NULL,
  UNIQUE(generation_id, dictionary_id, dictionary_version));
CREATE TABLE ranking_lengths(
  segment_id INTEGER NOT NULL REFERENCES ranking_segments(id) ON DELETE CASCADE,
  doc_id INTEGER NOT NULL,
  length INTEGER NOT NULL,
  PRIMARY KEY(segment_id, doc_id)) WITHOUT ROWID;
CREATE TABLE ranking_terms(
  segment_id INTEGER NOT NULL REFERENCES ranking_segments(id) ON DELETE CASCADE,
  term TEXT NOT NULL,
  documents INTEGER NOT NULL,
  PRIMARY KEY(segment_id, term)) WITHOUT ROWID;
CREATE TABLE ranking_groups(
  segment_id INTEGER NOT NULL REFERENCES ranking_segments(id) ON DELETE CASCADE,
  term TEXT NOT NULL,
  frequency REAL NOT NULL,
  documents INTEGER NOT NULL,
  kept INTEGER NOT NULL,
  min_length INTEGER NOT NULL,
  PRIMARY KEY(segment_id, term, frequency)) WITHOUT ROWID;
)sql";

// The kept matches of each frequency group (schema version 5), one row per
// group: `data` holds them in rank order as kept_rankings.hpp encodes them,
// each its size and document, a few bytes; form and entry id, which order
// the matches of one size, are the document's own and are read from
// `documents` when a search reaches them. Version 4 kept a row per match
// keyed by term, form and a 36-character entry id: 171 MB for 400,000
// articles where the groups take 9 MB, all of it written by the import of
// each segment. An older file's rows move into their groups at its first
// open. A rowid table, as `ranking_lists`,
// so that a group of a few kilobytes stays on its leaf page.
inline constexpr const char* kKeptRankingSchema = R"sql(
CREATE TABLE ranking_kept(
  id INTEGER PRIMARY KEY,
  segment_id INTEGER NOT NULL REFERENCES ranking_segments(id) ON DELETE CASCADE,
  term TEXT NOT NULL,
  frequency REAL NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(segment_id, term, frequency));
)sql";

// The whole list of each term that gets rankings, per segment (schema
// version 3): each document with its weighted frequency and size, in chunks
// of at most `kListChunkPostings` postings ordered by document, so that a
// search of several common words intersects the lists in memory instead of
// asking FTS5 for every match. `first_doc` and `last_doc` bound a chunk's
// documents; `data` holds per posting the gap from the previous document
// (0 for the first), the frequency and the size, each a varint. Rows go
// with their segment's rankings. A rowid table, unlike the other ranking
// tables: a chunk of a few kilobytes then stays on its leaf page, where a
// keyed table would spill most of it into an overflow page of its own.
inline constexpr const char* kPostingListSchema = R"sql(
CREATE TABLE ranking_lists(
  id INTEGER PRIMARY KEY,
  segment_id INTEGER NOT NULL REFERENCES ranking_segments(id) ON DELETE CASCADE,
  term TEXT NOT NULL,
  first_doc INTEGER NOT NULL,
  last_doc INTEGER NOT NULL,
  postings INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(segment_id, term, first_doc));
)sql";

// The segment's term counts keyed segment first (schema version 4): a new
// segment's terms then go in at the end of the table, one after the other,
// where keyed term first each landed beside the same term of every segment
// before it, and every import rewrote pages across the whole table and kept
// a second index by segment for its deletion. A search asks per segment,
// and the few segments of a library are walked for a term's total. An older
// file's rows move over in key order.
inline constexpr const char* kRankingTermsBySegment = R"sql(
CREATE TABLE ranking_terms_by_segment(
  segment_id INTEGER NOT NULL REFERENCES ranking_segments(id) ON DELETE CASCADE,
  term TEXT NOT NULL,
  documents INTEGER NOT NULL,
  PRIMARY KEY(segment_id, term)) WITHOUT ROWID;
INSERT INTO ranking_terms_by_segment(segment_id, term, documents)
  SELECT segment_id, term, documents FROM ranking_terms ORDER BY segment_id, term;
DROP TABLE ranking_terms;
ALTER TABLE ranking_terms_by_segment RENAME TO ranking_terms;
)sql";

// The headword keys without a rowid (schema version 4): a key row then
// lives in its primary key alone, where a rowid table kept it twice, in the
// table and in the key's index, beside the index by form. An older file's
// rows move over in key order and the index by form is built again.
inline constexpr const char* kHeadwordsWithoutRowid = R"sql(
CREATE TABLE headwords_keyed(
  doc_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  form TEXT NOT NULL,
  PRIMARY KEY(doc_id, form)) WITHOUT ROWID;
INSERT INTO headwords_keyed(doc_id, form) SELECT doc_id, form FROM headwords ORDER BY doc_id, form;
DROP TABLE headwords;
ALTER TABLE headwords_keyed RENAME TO headwords;
CREATE INDEX headword_form ON headwords(form, doc_id);
)sql";

// Stamps the version once every step has run. Segments built before a step
// lack its tables' rows and are searched by the paths that do without them
// until they are rebuilt.
inline constexpr const char* kIndexVersionStamp = "PRAGMA user_version=5;";

// The `fulltext` rowid is the document id; nothing links the two, so every
// deletion of documents deletes their full-text rows first.
inline constexpr const char* kIndexSchema = R"sql(
CREATE TABLE index_meta(
  id INTEGER PRIMARY KEY CHECK(id=1),
  active_generation TEXT NOT NULL,
  revision INTEGER NOT NULL);
CREATE TABLE generations(
  generation_id TEXT PRIMARY KEY,
  state TEXT NOT NULL);
CREATE TABLE segments(
  generation_id TEXT NOT NULL REFERENCES generations(generation_id),
  dictionary_id TEXT NOT NULL,
  dictionary_version TEXT NOT NULL,
  headwords_ready INTEGER NOT NULL DEFAULT 0,
  fts_ready INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(generation_id, dictionary_id, dictionary_version));
CREATE TABLE documents(
  id INTEGER PRIMARY KEY,
  generation_id TEXT NOT NULL,
  dictionary_id TEXT NOT NULL,
  dictionary_version TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  headword TEXT NOT NULL,
  sort_form TEXT NOT NULL,
  dictionary_title TEXT NOT NULL,
  snippet TEXT NOT NULL,
  UNIQUE(generation_id, dictionary_id, dictionary_version, entry_id));
CREATE INDEX documents_segment ON documents(generation_id, dictionary_id, dictionary_version);
CREATE TABLE headwords(
  doc_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  form TEXT NOT NULL,
  PRIMARY KEY(doc_id, form)) WITHOUT ROWID;
CREATE INDEX headword_form ON headwords(form, doc_id);
CREATE VIRTUAL TABLE fulltext USING fts5(
  headwords, definition, translation, example, other,
  tokenize='unicode61 remove_diacritics 0');
INSERT INTO index_meta(id, active_generation, revision) VALUES(1, 'initial', 0);
INSERT INTO generations(generation_id, state) VALUES('initial', 'active');
)sql";

}  // namespace vorlane_search::index::detail
