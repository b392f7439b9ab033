#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::entry {
struct ImportedEntry;
}

namespace vorlane_search::index {

// What a building phase works out from one article alone; the library's own.
struct PreparedArticle;

// The articles of one published dictionary version, as a building phase
// reads them: the segment's keys, the title every document carries, the
// article count the manifest promises, and the articles in source order.
class SegmentSource {
 public:
  using EntryHandler = std::function<vorlane_model::error::Result<void>(
      std::string_view entry_id, const vorlane_model::entry::ImportedEntry& entry)>;
  // Fills the prepared article from the entry; called on several threads at
  // once, so it touches nothing shared but what is safe to.
  using Preparer = std::function<void(std::string_view entry_id,
                                      const vorlane_model::entry::ImportedEntry& entry,
                                      PreparedArticle& prepared)>;
  using PreparedHandler = std::function<vorlane_model::error::Result<void>(PreparedArticle&)>;

  virtual ~SegmentSource() = default;
  [[nodiscard]] virtual const std::string& dictionary_id() const = 0;
  [[nodiscard]] virtual const std::string& dictionary_version() const = 0;
  [[nodiscard]] virtual const std::string& title() const = 0;
  [[nodiscard]] virtual std::uint64_t entries() const = 0;
  // Calls `handler` for every article in source order and stops at the first
  // error, which it returns.
  [[nodiscard]] virtual vorlane_model::error::Result<void> for_each_entry(
      const EntryHandler& handler) const = 0;
  // Like `for_each_entry`, each article first passed through `prepare`: on
  // the threads the source parses on where it has them, so that the caller's
  // thread is left with what only it can do. By default all on the caller's.
  [[nodiscard]] virtual vorlane_model::error::Result<void> for_each_prepared(
      const Preparer& prepare, const PreparedHandler& handler) const;
};

}  // namespace vorlane_search::index
