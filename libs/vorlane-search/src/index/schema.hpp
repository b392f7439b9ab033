#pragma once

namespace vorlane_search::index::detail {

inline constexpr const char* kIndexPragmas =
    "PRAGMA foreign_keys=ON;PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;";

// The `fulltext` rowid is the document id; nothing links the two, so every
// deletion of documents deletes their full-text rows first.
inline constexpr const char* kIndexSchema = R"sql(
PRAGMA user_version=1;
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
  PRIMARY KEY(doc_id, form));
CREATE INDEX headword_form ON headwords(form, doc_id);
CREATE VIRTUAL TABLE fulltext USING fts5(
  headwords, definition, translation, example, other,
  tokenize='unicode61 remove_diacritics 0');
INSERT INTO index_meta(id, active_generation, revision) VALUES(1, 'initial', 0);
INSERT INTO generations(generation_id, state) VALUES('initial', 'active');
)sql";

}  // namespace vorlane_search::index::detail
