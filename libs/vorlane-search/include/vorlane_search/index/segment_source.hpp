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

// The articles of one published dictionary version, as a building phase
// reads them: the segment's keys, the title every document carries, the
// article count the manifest promises, and the articles in source order.
class SegmentSource {
 public:
  using EntryHandler = std::function<vorlane_model::error::Result<void>(
      std::string_view entry_id, const vorlane_model::entry::ImportedEntry& entry)>;

  virtual ~SegmentSource() = default;
  [[nodiscard]] virtual const std::string& dictionary_id() const = 0;
  [[nodiscard]] virtual const std::string& dictionary_version() const = 0;
  [[nodiscard]] virtual const std::string& title() const = 0;
  [[nodiscard]] virtual std::uint64_t entries() const = 0;
  // Calls `handler` for every article in source order and stops at the first
  // error, which it returns.
  [[nodiscard]] virtual vorlane_model::error::Result<void> for_each_entry(
      const EntryHandler& handler) const = 0;
};

}  // namespace vorlane_search::index
