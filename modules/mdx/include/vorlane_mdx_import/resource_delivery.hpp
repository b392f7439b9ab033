#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "vorlane_mdx_import/import_context.hpp"
#include "vorlane_mdx_import/record_output.hpp"

namespace vorlane_mdx_import {

// Hands resources to the host, each under an outbox name of the output's
// making with its key only in the record. The first resource of a key wins
// (keys that fold alike name one resource): style sheets beside the MDX
// come first, then the MDD volumes in order. A key the package would
// refuse, a later one of a delivered key and a resource the MDD cannot
// decode are skipped with a warning; file-system failures end the import.
class ResourceDelivery {
 public:
  explicit ResourceDelivery(ImportContext& context) : context_(context) {}

  // A style sheet beside the MDX, under the key `\<its file name>`.
  [[nodiscard]] vorlane_model::error::Result<void> style_sheet(const std::filesystem::path& file);
  // Every resource of one MDD volume, in key order.
  [[nodiscard]] vorlane_model::error::Result<void> volume(const std::filesystem::path& file);

  [[nodiscard]] std::uint64_t delivered() const { return folded_.size(); }

 private:
  // The canonical key when it is new and safe; nothing (with a warning or,
  // for a repeat, silently) otherwise.
  [[nodiscard]] vorlane_model::error::Result<std::optional<std::string>> admit(
      std::string_view key, std::optional<std::uint64_t> line);
  [[nodiscard]] vorlane_model::error::Result<void> announce(
      std::string key, const vorlane_module_contracts::wire::OutboxRefV1& file);

  ImportContext& context_;
  std::set<std::string> folded_;
};

}  // namespace vorlane_mdx_import
