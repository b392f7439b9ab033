/*
 * Lends out read-only connections to the index, each wrapped in a `Reader` with its own prepared
 * statements, selection and cached answers. `ReadPool::acquire` reuses an idle reader or opens
 * one, and the lease returns it when destroyed. `select` must come before `readiness` and
 * `headword_ready_segments`, whose queries join the temp table it fills. The pool's mutex guards
 * the idle list; the reader's methods take no lock, so a reader serves one lease at a time.
 */
#include "index/read_pool.hpp"

#include <algorithm>

#include "index/index_store.hpp"
#include "index/ranking_functions.hpp"
#include "index/table_tokenizer.hpp"
#include "query/headword_key.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_search::index {

using vorlane_model::error::Result;
using vorlane_model::search::SearchReadiness;

namespace {

// Searches read the same pages over and over: mapped, they are read in
// place instead of being copied in by a system call each time.
constexpr const char* kSelectedPairs =
    "PRAGMA mmap_size=268435456;PRAGMA temp_store=MEMORY;CREATE TEMP TABLE selected_pairs("
    "dictionary_id TEXT NOT NULL,dictionary_version TEXT NOT NULL,"
    "PRIMARY KEY(dictionary_id,dictionary_version));";

// Sums of the readiness flags over the selected versions' segments of ?1.
constexpr const char* kReadinessSql =
    "SELECT coalesce(sum(s.headwords_ready),0),coalesce(sum(s.fts_ready),0) FROM segments AS s "
    "JOIN selected_pairs AS p ON p.dictionary_id=s.dictionary_id AND "
    "p.dictionary_version=s.dictionary_version WHERE s.generation_id=?1";

// The selected versions whose headword segment of ?1 is ready, with the
// title of one of their documents (none when the segment has none).
constexpr const char* kHeadwordReadySql =
    "SELECT p.dictionary_id,p.dictionary_version,(SELECT d.dictionary_title FROM documents AS d "
    "WHERE d.generation_id=s.generation_id AND d.dictionary_id=p.dictionary_id AND "
    "d.dictionary_version=p.dictionary_version LIMIT 1) FROM selected_pairs AS p JOIN segments "
    "AS s ON s.dictionary_id=p.dictionary_id AND s.dictionary_version=p.dictionary_version WHERE "
    "s.generation_id=?1 AND s.headwords_ready=1";

}  // namespace

Result<std::unique_ptr<Reader>> Reader::open(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto connection, detail::open_read_only(path));
  // The temp table belongs to this connection alone, so readers do not see each other's
  // selections. It lives outside the index file, which is why a read-only connection can create
  // it.
  VORLANE_TRY(connection.execute_batch(kSelectedPairs));
  VORLANE_ASSIGN_OR_RETURN(auto tokenizer, detail::table_tokenizer(connection));
  VORLANE_TRY(detail::register_ranking_functions(connection));
  return std::unique_ptr<Reader>(new Reader(std::move(connection), std::move(tokenizer)));
}

// Prepares each SQL text once and keeps it; a failed prepare stores nothing. The returned use
// points at the kept statement, so two uses of the same text at one time would share its bindings
// and position.
Result<Reader::StatementUse> Reader::statement(const std::string& sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    VORLANE_ASSIGN_OR_RETURN(auto prepared, connection_.prepare(sql));
    found = statements_.emplace(sql, std::move(prepared)).first;
  }
  return StatementUse(&found->second);
}

Result<Reader::ReadTransaction> Reader::begin_read() {
  // A plain BEGIN is deferred in SQLite: the snapshot is fixed by the first read after it, not
  // here.
  VORLANE_ASSIGN_OR_RETURN(auto begin, statement("BEGIN"));
  VORLANE_TRY(begin->run());
  return ReadTransaction(*this);
}

Reader::ReadTransaction::~ReadTransaction() {
  if (reader_ == nullptr || reader_->connection().autocommit()) return;
  auto end = reader_->statement("COMMIT");
  // A destructor cannot return the error, so the reader is marked instead, and its lease then does
  // not put it back in the pool.
  if (!end || !(*end)->run()) reader_->mark_unusable();
}

Result<void> Reader::select(const Pairs& pairs) {
  // Compared in order: the same pairs in another order fill the table anew.
  if (selected_ && std::equal(selected_->begin(), selected_->end(), pairs.begin(), pairs.end(),
                              [](const auto& kept, const auto& asked) {
                                return kept.first == asked.first && kept.second == asked.second;
                              }))
    return {};
  // Forgotten before the table is touched. If a step below fails, the selection stays unset and
  // the next call fills the table again rather than trusting a partial one. The two cached answers
  // were computed from the old pairs.
  selected_.reset();
  readiness_.reset();
  ready_segments_.reset();
  {
    VORLANE_ASSIGN_OR_RETURN(auto clear, statement("DELETE FROM selected_pairs"));
    VORLANE_TRY(clear->run());
  }
  // The pairs must be distinct, as the table's primary key rejects a repeated one.
  VORLANE_ASSIGN_OR_RETURN(auto insert, statement("INSERT INTO selected_pairs VALUES(?1,?2)"));
  for (const auto& [dictionary_id, version] : pairs) {
    insert->reset();
    VORLANE_TRY(insert->bind_borrowed(1, dictionary_id));
    VORLANE_TRY(insert->bind_borrowed(2, version));
    VORLANE_TRY(insert->run());
  }
  selected_.emplace(pairs.begin(), pairs.end());
  return {};
}

Result<void> Reader::enable_grouping() {
  if (grouping_) return {};
  VORLANE_TRY(query::detail::register_headword_key(connection_));
  // Set only after success, so a failed registration is tried again on the next call.
  grouping_ = true;
  return {};
}

Result<SearchReadiness> Reader::readiness(const std::string& generation, std::uint64_t revision,
                                          std::uint32_t selected) {
  // `selected` is not part of the key; `select` drops this entry whenever the pairs change.
  if (readiness_ && readiness_->generation == generation && readiness_->revision == revision)
    return readiness_->readiness;
  VORLANE_ASSIGN_OR_RETURN(auto statement, this->statement(kReadinessSql));
  VORLANE_TRY(statement->bind_borrowed(1, generation));
  // An aggregate without GROUP BY yields one row even when nothing matches, and the query's
  // coalesce makes its sums 0, so no test for a row is needed.
  VORLANE_TRY(statement->step());
  SearchReadiness readiness;
  readiness.selected = selected;
  readiness.headwords_ready = static_cast<std::uint32_t>(statement->int64(0));
  readiness.fulltext_ready = static_cast<std::uint32_t>(statement->int64(1));
  readiness_ = ReadinessEntry{generation, revision, readiness};
  return readiness;
}

// Indexes the segments in a table whose size is a power of two and at least twice their number: 4
// segments get 8 slots, 5 get 16. At least half the slots stay at -1, which ends every probe, also
// with no segments at all.
Reader::ReadySegments::ReadySegments(std::vector<ReadySegment> segments)
    : segments_(std::move(segments)) {
  std::size_t size = 8;
  while (size < 2 * segments_.size()) size *= 2;
  slots_.assign(size, -1);
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    std::size_t slot = hash(segments_[i].dictionary_id, segments_[i].version) & (size - 1);
    while (slots_[slot] >= 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = static_cast<std::int32_t>(i);
  }
}

// FNV-1a over the id, a zero byte and the version; equal hashes only cost
// another comparison.
std::size_t Reader::ReadySegments::hash(std::string_view dictionary_id, std::string_view version) {
  std::uint64_t h = 14695981039346656037ULL;
  auto add = [&h](unsigned char byte) { h = (h ^ byte) * 1099511628211ULL; };
  for (char c : dictionary_id) add(static_cast<unsigned char>(c));
  // Keeps the boundary between the two texts in the hash: "ab" with "c" and "a" with "bc" would
  // otherwise feed in the same bytes.
  add(0);
  for (char c : version) add(static_cast<unsigned char>(c));
  // Callers keep only the low bits, so the high half is folded into them.
  return static_cast<std::size_t>(h ^ (h >> 32));
}

const Reader::ReadySegment* Reader::ReadySegments::find(std::string_view dictionary_id,
                                                        std::string_view version) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash(dictionary_id, version) & mask; slots_[slot] >= 0;
       slot = (slot + 1) & mask) {
    const ReadySegment& segment = segments_[static_cast<std::size_t>(slots_[slot])];
    if (segment.dictionary_id == dictionary_id && segment.version == version) return &segment;
  }
  return nullptr;
}

// The returned pointer refers to the reader's own cache. It ends with a `select` of other pairs or
// a call for another generation or revision.
Result<const Reader::ReadySegments*> Reader::headword_ready_segments(const std::string& generation,
                                                                     std::uint64_t revision) {
  if (ready_segments_ && ready_segments_->generation == generation &&
      ready_segments_->revision == revision)
    return &ready_segments_->segments;
  // Dropped first, so that a failing query leaves no entry behind.
  ready_segments_.reset();
  VORLANE_ASSIGN_OR_RETURN(auto statement, this->statement(kHeadwordReadySql));
  VORLANE_TRY(statement->bind_borrowed(1, generation));
  std::vector<ReadySegment> segments;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, statement->step());
    if (!row) break;
    segments.push_back({statement->string(0), statement->string(1), statement->string(2)});
  }
  ready_segments_.emplace(
      ReadySegmentsEntry{generation, revision, ReadySegments(std::move(segments))});
  return &ready_segments_->segments;
}

Result<ReadPool::Lease> ReadPool::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      // Takes the reader returned last. It keeps its statements, selection and cached answers from
      // the previous lease.
      auto reader = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(reader));
    }
  }
  // Opened after the mutex is released, so other threads can take or return readers meanwhile.
  // Nothing limits how many are open at once; `kMaxIdle` limits those kept idle.
  VORLANE_ASSIGN_OR_RETURN(auto reader, Reader::open(path_));
  return Lease(*this, std::move(reader));
}

void ReadPool::give_back(std::unique_ptr<Reader> reader) {
  // Declared before the lock and thus destroyed after it, by the reverse order of destruction.
  std::unique_ptr<Reader> closing;  // closed outside the mutex
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdle) {
    idle_.push_back(std::move(reader));
  } else {
    closing = std::move(reader);
  }
}

ReadPool::Lease::~Lease() {
  if (!reader_) return;
  // A reader still inside a transaction would hand its old snapshot to the next lease. One that
  // fails either test is destroyed with this lease.
  if (reader_->reusable() && reader_->connection().autocommit()) {
    pool_->give_back(std::move(reader_));
  }
}

}  // namespace vorlane_search::index
