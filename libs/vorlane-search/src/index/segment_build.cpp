#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <string>

#include "index/full_text_carry.hpp"
#include "index/index_store.hpp"
#include "index/log_copier.hpp"
#include "index/prepared_article.hpp"
#include "index/ranking_build.hpp"
#include "index/ranking_feed.hpp"
#include "index/row_inserter.hpp"
#include "index/schema.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_storage/sqlite/progress_handler.hpp"
#include "vorlane_storage/sqlite/sqlite_error.hpp"

namespace vorlane_search::index {

using detail::FullTextCarry;
using vorlane_model::entry::ImportedEntry;
using vorlane_model::entry::normalize_text;
using vorlane_model::entry::ZoneKind;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_storage::sqlite::Connection;
using vorlane_storage::sqlite::Statement;

namespace {

constexpr std::size_t kSnippetCharacters = 240;
constexpr int kBuildProgressSteps = 1000;

bool starts_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// Zone texts, each followed by one blank, cut to the first 240 characters.
std::string build_snippet(const ImportedEntry& entry) {
  std::string snippet;
  std::size_t characters = 0;
  auto append = [&](std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (starts_character(text[i])) {
        if (characters == kSnippetCharacters) return false;
        ++characters;
      }
      snippet.push_back(text[i]);
    }
    return true;
  };
  for (const auto& zone : entry.zones) {
    if (!append(zone.text) || !append(" ")) break;
  }
  return snippet;
}

// The columns before normalisation.
FullTextColumns raw_columns(const ImportedEntry& entry) {
  FullTextColumns raw;
  auto add = [](std::string& column, std::string_view text) {
    column.append(text);
    column.push_back(' ');
  };
  for (const auto& headword : entry.headwords) add(raw[0], headword.text);
  for (const auto& zone : entry.zones) {
    switch (zone.kind) {
      case ZoneKind::definition:
        add(raw[1], zone.text);
        break;
      case ZoneKind::translation:
        add(raw[2], zone.text);
        break;
      case ZoneKind::example:
        add(raw[3], zone.text);
        break;
      case ZoneKind::comment:
      case ZoneKind::other:
        add(raw[4], zone.text);
        break;
    }
  }
  return raw;
}

void normalize_columns(FullTextColumns& columns) {
  for (auto& column : columns) column = normalize_text(column);
}

FullTextColumns build_columns(const ImportedEntry& entry) {
  FullTextColumns columns = raw_columns(entry);
  normalize_columns(columns);
  return columns;
}

// The headword phase's preparation: the document row, the keys and, while
// `carrying`, what the full-text phase will take.
void prepare_headwords(std::string_view entry_id, const ImportedEntry& entry,
                       const std::atomic<bool>& carrying, PreparedArticle& prepared) {
  prepared.entry_id = entry_id;
  prepared.headword = entry.display_headword;
  prepared.sort_form = normalize_text(entry.display_headword);
  prepared.snippet = build_snippet(entry);
  prepared.forms.reserve(entry.headwords.size());
  for (const auto& headword : entry.headwords)
    prepared.forms.push_back(normalize_text(headword.text));
  if (carrying.load(std::memory_order_relaxed))
    prepared.carried =
        FullTextCarry::Article::make(0, entry_id, prepared.sort_form, build_columns(entry));
}

void prepare_full_text(std::string_view entry_id, const ImportedEntry& entry,
                       PreparedArticle& prepared) {
  prepared.entry_id = entry_id;
  prepared.columns = build_columns(entry);
}

// The document and headword key rows of the headword phase. A document's id
// is the one SQLite would give it (one past the largest), given here so that
// documents need not go in one by one to learn it; its key rows go in after
// it, as their reference to it requires. Documents go many to a statement,
// "OR FAIL" so that the statement keeps no copy of the pages it changes to
// undo itself (past a few pages written to a file, that was the better part
// of the phase's time): a failing statement fails the phase, whose open batch
// is rolled back whole. Key rows go one to a statement: a statement of many
// would need that copy for their reference to the documents.
class DocumentRows {
 public:
  using Documents =
      detail::RowInserter<std::int64_t, const std::string*, const std::string*, const std::string*,
                          std::string, std::string, std::string, const std::string*, std::string>;

  static Result<DocumentRows> create(Connection& writer, const std::string& generation,
                                     const SegmentSource& source) {
    VORLANE_ASSIGN_OR_RETURN(const std::int64_t largest,
                             writer.query_int64("SELECT coalesce(max(id),0) FROM documents"));
    VORLANE_ASSIGN_OR_RETURN(
        auto documents,
        Documents::create(writer,
                          "INSERT OR FAIL INTO documents(id,generation_id,dictionary_id,"
                          "dictionary_version,entry_id,headword,sort_form,dictionary_title,"
                          "snippet) VALUES"));
    VORLANE_ASSIGN_OR_RETURN(
        auto keys,
        writer.prepare("INSERT INTO headwords(doc_id,form) VALUES(?1,?2) ON CONFLICT DO NOTHING"));
    return DocumentRows(largest, generation, source, std::move(documents), std::move(keys));
  }

  // The article's document id.
  Result<std::int64_t> add(PreparedArticle& article) {
    // SQLite picks ids at random past the largest one; none are given then,
    // and the phase fails as a database that cannot take the row.
    if (last_ == std::numeric_limits<std::int64_t>::max())
      return fail("database_error", vorlane_storage::kDatabaseMessage);
    const std::int64_t document = ++last_;
    VORLANE_TRY(documents_.add({document, &generation_, &source_.dictionary_id(),
                                &source_.dictionary_version(), std::move(article.entry_id),
                                std::move(article.headword), std::move(article.sort_form),
                                &source_.title(), std::move(article.snippet)}));
    for (std::string& form : article.forms) waiting_keys_.emplace_back(document, std::move(form));
    if (documents_.flushed()) VORLANE_TRY(add_waiting_keys());
    return document;
  }

  // Inserts every row added.
  Result<void> finish() {
    VORLANE_TRY(documents_.finish());
    return add_waiting_keys();
  }

 private:
  DocumentRows(std::int64_t largest, const std::string& generation, const SegmentSource& source,
               Documents documents, Statement keys)
      : last_(largest),
        generation_(generation),
        source_(source),
        documents_(std::move(documents)),
        keys_(std::move(keys)) {}

  // Only once their documents are in.
  Result<void> add_waiting_keys() {
    for (const auto& [document, form] : waiting_keys_) {
      keys_.reset();
      VORLANE_TRY(keys_.bind(1, document));
      VORLANE_TRY(keys_.bind_borrowed(2, form));
      VORLANE_TRY(keys_.run());
    }
    waiting_keys_.clear();
    return {};
  }

  std::int64_t last_;
  const std::string& generation_;
  const SegmentSource& source_;
  Documents documents_;
  Statement keys_;
  std::vector<std::pair<std::int64_t, std::string>> waiting_keys_;
};

Result<void> bind_segment(Statement& statement, const std::string& generation,
                          const SegmentSource& source) {
  VORLANE_TRY(statement.bind_borrowed(1, generation));
  VORLANE_TRY(statement.bind_borrowed(2, source.dictionary_id()));
  return statement.bind_borrowed(3, source.dictionary_version());
}

Result<void> run_on_segment(Connection& connection, const char* sql, const std::string& generation,
                            const SegmentSource& source) {
  VORLANE_ASSIGN_OR_RETURN(auto statement, connection.prepare(sql));
  VORLANE_TRY(bind_segment(statement, generation, source));
  return statement.run();
}

constexpr const char* kDeleteSegmentFullText =
    "DELETE FROM fulltext WHERE rowid IN (SELECT id FROM documents WHERE generation_id=?1 AND "
    "dictionary_id=?2 AND dictionary_version=?3)";

// Writes one phase inside batches of immediate transactions; the caller holds
// the writer mutex and rolls back whatever is left open on failure.
class PhaseWriter {
 public:
  PhaseWriter(Connection& writer, const SegmentSource& source, const std::string& generation,
              SearchIndex::Phase phase, std::uint64_t batch, const CancelToken& cancel,
              const ProgressCallback& progress, const FullTextCarry* carried)
      : writer_(writer),
        source_(source),
        generation_(generation),
        phase_(phase),
        batch_(batch),
        cancel_(cancel),
        progress_(progress),
        carried_(carried) {}

  // What the headword phase gathered for the full-text phase; null when the
  // segment outgrew the carry or the phase was the full-text one.
  std::unique_ptr<FullTextCarry> take_gathered() {
    if (gathered_ && gathered_->overflowed()) gathered_.reset();
    return std::move(gathered_);
  }

  Result<SegmentRef> run() {
    const bool headwords = phase_ == SearchIndex::Phase::headwords;
    VORLANE_ASSIGN_OR_RETURN(auto existing,
                             detail::segment(writer_, generation_, source_.dictionary_id(),
                                             source_.dictionary_version()));
    if (existing && (headwords ? existing->headwords_ready : existing->fts_ready)) return *existing;
    if (!headwords && (!existing || !existing->headwords_ready))
      return fail("headwords_not_ready", "Сначала требуется индекс заголовков");

    VORLANE_TRY(writer_.execute_batch("BEGIN IMMEDIATE;"));
    VORLANE_TRY(run_on_segment(writer_, kDeleteSegmentFullText, generation_, source_));
    VORLANE_TRY(detail::delete_rankings(writer_, generation_, source_.dictionary_id(),
                                        source_.dictionary_version()));
    if (headwords) {
      VORLANE_TRY(run_on_segment(writer_,
                                 "DELETE FROM documents WHERE generation_id=?1 AND "
                                 "dictionary_id=?2 AND dictionary_version=?3",
                                 generation_, source_));
      VORLANE_TRY(run_on_segment(
          writer_,
          "INSERT INTO segments(generation_id,dictionary_id,dictionary_version) "
          "VALUES(?1,?2,?3) ON CONFLICT(generation_id,dictionary_id,dictionary_version) "
          "DO UPDATE SET headwords_ready=0,fts_ready=0",
          generation_, source_));
      VORLANE_ASSIGN_OR_RETURN(auto rows, DocumentRows::create(writer_, generation_, source_));
      rows_.emplace(std::move(rows));
      gathered_ = std::make_unique<FullTextCarry>(generation_, source_.dictionary_id(),
                                                  source_.dictionary_version());
    } else {
      VORLANE_TRY(prepare_fulltext_statements());
      VORLANE_ASSIGN_OR_RETURN(rankings_, detail::RankingCollector::create(writer_));
      feed_.emplace(*rankings_);
    }

    if (!headwords && carried_) {
      for (const auto& article : carried_->articles()) VORLANE_TRY(on_carried(article));
    } else if (headwords) {
      VORLANE_TRY(source_.for_each_prepared(
          [this](std::string_view entry_id, const ImportedEntry& entry, PreparedArticle& prepared) {
            prepare_headwords(entry_id, entry, carrying_, prepared);
          },
          [this](PreparedArticle& prepared) { return on_prepared(prepared); }));
    } else {
      VORLANE_TRY(source_.for_each_prepared(
          prepare_full_text, [this](PreparedArticle& prepared) { return on_prepared(prepared); }));
    }
    if (rows_) VORLANE_TRY(rows_->finish());
    VORLANE_TRY(progress_(counter_, source_.entries()));
    VORLANE_TRY(cancel_.check());
    if (counter_ != source_.entries())
      return fail("entry_count_mismatch", "Не совпало число статей при индексации");

    if (rankings_) {
      VORLANE_TRY(feed_->finish());
      VORLANE_TRY(rankings_->write(writer_, generation_, source_.dictionary_id(),
                                   source_.dictionary_version(), cancel_));
    }
    VORLANE_TRY(run_on_segment(writer_,
                               headwords ? "UPDATE segments SET headwords_ready=1 WHERE "
                                           "generation_id=?1 AND dictionary_id=?2 AND "
                                           "dictionary_version=?3"
                                         : "UPDATE segments SET fts_ready=1 WHERE "
                                           "generation_id=?1 AND dictionary_id=?2 AND "
                                           "dictionary_version=?3",
                               generation_, source_));
    VORLANE_TRY(detail::bump(writer_));
    VORLANE_TRY(writer_.execute_batch("COMMIT;"));
    VORLANE_ASSIGN_OR_RETURN(auto finished,
                             detail::segment(writer_, generation_, source_.dictionary_id(),
                                             source_.dictionary_version()));
    if (!finished) return fail("missing_segment", "Сегмент индекса не найден");
    return *finished;
  }

 private:
  Result<void> prepare_fulltext_statements() {
    VORLANE_TRY(writer_.execute_batch(detail::kFullTextPendingBytes));
    VORLANE_ASSIGN_OR_RETURN(
        find_document_,
        writer_.prepare(
            "SELECT id,sort_form FROM documents WHERE generation_id=?1 AND dictionary_id=?2 AND "
            "dictionary_version=?3 AND entry_id=?4"));
    VORLANE_ASSIGN_OR_RETURN(
        insert_fulltext_,
        writer_.prepare(
            "INSERT INTO fulltext(rowid,headwords,definition,translation,example,other) "
            "VALUES(?1,?2,?3,?4,?5,?6)"));
    return {};
  }

  Result<void> on_prepared(PreparedArticle& article) {
    VORLANE_TRY(cancel_.check());
    if (phase_ == SearchIndex::Phase::headwords) {
      VORLANE_TRY(insert_document(article));
    } else {
      VORLANE_TRY(insert_fts(article));
    }
    return count_article();
  }

  Result<void> on_carried(const FullTextCarry::Article& article) {
    VORLANE_TRY(cancel_.check());
    VORLANE_TRY(insert_row(article.document, article.columns()));
    VORLANE_TRY(feed_->add(article));
    return count_article();
  }

  // Ends a batch after every `batch_` articles, and reports progress there
  // and every `kProgressArticles` within a batch.
  Result<void> count_article() {
    ++counter_;
    const bool batch_ends = counter_ % batch_ == 0;
    if (!batch_ends && counter_ % SearchIndex::kProgressArticles != 0) return {};
    if (batch_ends) {
      if (rows_) VORLANE_TRY(rows_->finish());
      VORLANE_TRY(detail::bump(writer_));
      VORLANE_TRY(writer_.execute_batch("COMMIT;"));
    }
    VORLANE_TRY(progress_(counter_, source_.entries()));
    VORLANE_TRY(cancel_.check());
    return batch_ends ? writer_.execute_batch("BEGIN IMMEDIATE;") : Result<void>();
  }

  Result<void> insert_document(PreparedArticle& article) {
    VORLANE_ASSIGN_OR_RETURN(const std::int64_t document, rows_->add(article));
    if (!article.carried) return {};
    article.carried->document = document;
    // Once over its budget the carry is dropped, and the articles still
    // being prepared need not be made ready for it.
    if (!gathered_->add(std::move(*article.carried)))
      carrying_.store(false, std::memory_order_relaxed);
    return {};
  }

  Result<void> insert_fts(const PreparedArticle& article) {
    Statement& find = *find_document_;
    find.reset();
    VORLANE_TRY(bind_segment(find, generation_, source_));
    VORLANE_TRY(find.bind_borrowed(4, article.entry_id));
    VORLANE_ASSIGN_OR_RETURN(bool found, find.step());
    if (!found) return std::unexpected(vorlane_storage::sqlite::SqliteError{}.to_app_error());
    const std::int64_t document = find.int64(0);
    const std::string sort_form = find.string(1);
    find.reset();
    VORLANE_TRY(insert_row(document, article.columns));
    return feed_->add(
        FullTextCarry::Article::make(document, article.entry_id, sort_form, article.columns));
  }

  template <class Column>
  Result<void> insert_row(std::int64_t document, const std::array<Column, 5>& columns) {
    Statement& insert = *insert_fulltext_;
    insert.reset();
    VORLANE_TRY(insert.bind(1, document));
    for (int i = 0; i < 5; ++i) VORLANE_TRY(insert.bind_borrowed(2 + i, columns[i]));
    return insert.run();
  }

  Connection& writer_;
  const SegmentSource& source_;
  const std::string& generation_;
  SearchIndex::Phase phase_;
  std::uint64_t batch_;
  const CancelToken& cancel_;
  const ProgressCallback& progress_;
  std::uint64_t counter_ = 0;
  std::optional<Statement> find_document_, insert_fulltext_;
  std::optional<DocumentRows> rows_;                  // headword phase only
  std::optional<detail::RankingCollector> rankings_;  // full-text phase only
  // Feeds `rankings_`, so it goes first.
  std::optional<detail::RankingFeed> feed_;  // full-text phase only
  const FullTextCarry* carried_;             // full-text phase only
  std::unique_ptr<FullTextCarry> gathered_;  // headword phase only
  // Whether articles are still prepared for `gathered_`; read by the
  // preparing threads.
  std::atomic<bool> carrying_{true};
};

}  // namespace

Result<void> SegmentSource::for_each_prepared(const Preparer& prepare,
                                              const PreparedHandler& handler) const {
  return for_each_entry([&](std::string_view entry_id, const ImportedEntry& entry) {
    PreparedArticle prepared;
    prepare(entry_id, entry, prepared);
    return handler(prepared);
  });
}

void SearchIndex::set_build_batch(std::uint64_t articles) {
  std::lock_guard lock(writer_mutex_);
  build_batch_ = std::max<std::uint64_t>(articles, 1);
}

bool SearchIndex::take_log_copier() {
  if (copier_ && copier_->resume()) return true;
  copier_.reset();
  auto started = detail::LogCopier::start(index_path_);
  if (!started) return false;
  copier_ = std::move(*started);
  return true;
}

Result<SegmentRef> SearchIndex::prepare(const SegmentSource& source, std::string generation,
                                        Phase phase, const CancelToken& cancel,
                                        const ProgressCallback& progress) {
  VORLANE_TRY(cancel.check());
  std::lock_guard lock(writer_mutex_);
  // Only a matter of speed: a failure leaves the cache as it was.
  (void)writer_.execute_batch(detail::kBuildCache);
  const bool synced = writer_.execute_batch(detail::kPhaseCommitsSynced).has_value();
  const bool copying = take_log_copier();
  // Only a matter of speed too: a failure leaves the writer copying the log
  // at its commits, as SQLite does by itself.
  (void)writer_.execute_batch(copying ? detail::kBuildCopiedByCopier
                                      : detail::kBuildCopiedByWriter);
  // Every phase takes the carry: the full-text phase of its segment uses it,
  // any other phase makes it stale.
  std::unique_ptr<FullTextCarry> carried = std::move(carry_);
  if (carried &&
      (phase != Phase::full_text || !carried->holds(generation, source.dictionary_id(),
                                                    source.dictionary_version(), source.entries())))
    carried.reset();
  auto outcome = [&]() -> Result<SegmentRef> {
    vorlane_storage::sqlite::ProgressHandler handler(writer_, kBuildProgressSteps,
                                                     [&cancel] { return cancel.is_cancelled(); });
    PhaseWriter phase_writer(writer_, source, generation, phase, build_batch_, cancel, progress,
                             carried.get());
    auto result = phase_writer.run();
    if (result && phase == Phase::headwords) carry_ = phase_writer.take_gathered();
    return result;
  }();
  carried.reset();
  // Statements of the phase are finalised by now, so the rollback can undo
  // the open batch; its own failure changes nothing about the outcome.
  if (!outcome && !writer_.autocommit()) (void)writer_.execute_batch("ROLLBACK");
  // Only frees memory; a failure leaves the cache as it was.
  (void)writer_.execute_batch(detail::kWriterCache);
  // Left synced, the commits are only slower.
  (void)writer_.execute_batch(detail::kCommitsUnsynced);
  // The phase's rows are on disk in the log; the copier goes on copying them
  // into the database after the phase answers. Without the copier, or with
  // commits that did not sync the log, they are copied and synced before it
  // answers: by the copier's last copy, else by the writer's own. A failed
  // copy loses nothing: the rows stay in the log for the next copy.
  const bool copied_later = copying && synced && copier_->release();
  if (!copied_later && !(copying && copier_->finish()))
    (void)writer_.execute_batch(detail::kPhaseCheckpoint);
  (void)writer_.execute_batch("PRAGMA shrink_memory");
  if (cancel.is_cancelled()) return CancelToken::cancelled_error();
  return outcome;
}

}  // namespace vorlane_search::index
