/*
 * Receives what a canary import produces and keeps only what the final verdict needs: a count of
 * entries, the expected headwords and texts met so far, and a digest for each resource key. push
 * and resource are called while the worker runs and fail as soon as a limit is passed. verify
 * comes last, when the counts are complete, and compares this state with both the expectation and
 * the worker's own summary.
 */
#include "vorlane_module_runtime/probe/canary_sink.hpp"

#include <algorithm>
#include <array>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_runtime::probe {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::json::Value;

// A headword counts when it equals the expected string exactly, either as the text of a processed
// headword or as a raw one; no case folding is done here.
bool names_headword(const vorlane_model::entry::ImportedEntry& entry, const std::string& expected) {
  return std::ranges::any_of(entry.headwords,
                             [&](const auto& headword) { return headword.text == expected; }) ||
         std::ranges::find(entry.raw_headwords, expected) != entry.raw_headwords.end();
}

// The expected text must lie within a single zone: a phrase split over two zones is not found.
bool zone_contains(const vorlane_model::entry::ImportedEntry& entry, const std::string& expected) {
  return std::ranges::any_of(
      entry.zones, [&](const auto& zone) { return zone.text.find(expected) != std::string::npos; });
}

// The digest of at most `limit` + 1 bytes, so a file that grew past its
// checked size cannot make the read unbounded.
Result<std::string> bounded_sha256(int fd, std::uint64_t limit) {
  vorlane_model::crypto::Sha256 digest;
  std::array<std::byte, vorlane_model::fs::kChunkSize> buffer{};
  // With a limit of 10 and a file that has grown to 50 bytes, 11 bytes are read and hashed, then
  // the loop ends. A shorter file ends it earlier through the zero-byte read.
  std::uint64_t left = limit + 1;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    VORLANE_ASSIGN_OR_RETURN(const auto got,
                             vorlane_model::fs::read_some(fd, std::span(buffer.data(), want)));
    if (got == 0) break;
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), got));
    left -= got;
  }
  return digest.finish_hex();
}

// Keeps the order of the expectation, and gives an empty array when nothing is missing.
Value missing(const std::vector<std::string>& expected, const std::set<std::string>& found) {
  Value list = Value::array();
  for (const auto& item : expected) {
    if (!found.contains(item)) list.push_back(item);
  }
  return list;
}

}  // namespace

Result<void> CanarySink::push(vorlane_model::entry::ImportedEntry entry) {
  // Counted before the check, so entry number kMaxCanaryEntries is still accepted and the next one
  // fails.
  ++entries_seen_;
  if (entries_seen_ > kMaxCanaryEntries || entry.html.size() > kMaxCanaryHtmlBytes) {
    return fail("worker_canary_failed", "Canary превысил лимит");
  }
  for (const auto& expected : expectation_.headwords) {
    if (names_headword(entry, expected)) headwords_found_.insert(expected);
  }
  for (const auto& expected : expectation_.texts) {
    if (zone_contains(entry, expected)) texts_found_.insert(expected);
  }
  return {};
}

Result<void> CanarySink::resource(vorlane_model::import::ImportedResource resource) {
  // Checked before the key is looked at, so once the map is full even a repeated key is refused.
  if (resources_.size() >= kMaxCanaryResources) {
    return fail("worker_canary_failed", "Слишком много ресурсов canary");
  }
  VORLANE_ASSIGN_OR_RETURN(const auto file, vorlane_model::fs::open_read(resource.path));
  // Size and digest are taken from the same open descriptor, so a path that is replaced in between
  // does not mix two files.
  VORLANE_ASSIGN_OR_RETURN(const auto size, vorlane_model::fs::file_size(file.get()));
  if (size > kMaxCanaryResourceBytes) {
    return fail("worker_canary_failed", "Ресурс canary слишком велик");
  }
  VORLANE_ASSIGN_OR_RETURN(auto digest, bounded_sha256(file.get(), kMaxCanaryResourceBytes));
  // A repeated key replaces the earlier digest, so the size of the map is the number of distinct
  // keys. verify compares that number with the summary.
  resources_.insert_or_assign(std::move(resource.key), std::move(digest));
  return {};
}

// Entry counts must agree three ways: seen, expected and claimed by the worker. Headwords and
// texts need only be present, whereas the resource maps must be equal, so an extra resource or a
// different digest fails the canary.
Result<void> CanarySink::verify(const vorlane_model::import::ImportSummary& summary) const {
  const bool passed =
      entries_seen_ == expectation_.entries && entries_seen_ == summary.entries &&
      summary.resources == resources_.size() &&
      std::ranges::all_of(expectation_.headwords,
                          [&](const auto& item) { return headwords_found_.contains(item); }) &&
      std::ranges::all_of(expectation_.texts,
                          [&](const auto& item) { return texts_found_.contains(item); }) &&
      resources_ == expectation_.resources;
  if (passed) return {};
  vorlane_model::error::AppError error("worker_canary_failed",
                                       "Worker не воспроизвёл эталонные статьи и ресурсы");
  // Expected and actual values go side by side into the details, because the message is the same
  // whichever condition failed.
  error.details =
      Value{{"entries", entries_seen_},
            {"expected_entries", expectation_.entries},
            {"summary_entries", summary.entries},
            {"summary_resources", summary.resources},
            {"missing_headwords", missing(expectation_.headwords, headwords_found_)},
            {"missing_texts", missing(expectation_.texts, texts_found_)},
            {"resources", vorlane_model::json::to_value(resources_)},
            {"expected_resources", vorlane_model::json::to_value(expectation_.resources)}};
  return std::unexpected(std::move(error));
}

}  // namespace vorlane_module_runtime::probe
