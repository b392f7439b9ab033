#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_desktop::platform {

// One compiled-in file: its key ("/" and its path below the page folder) and
// its bytes, which live as long as the program.
struct Asset {
  std::string_view key;
  std::span<const std::byte> bytes;
};

// The page's files, compiled in by `vorlane_embed_assets` (cmake/VorlaneAssets.cmake).
// Immutable after construction; any thread.
class AssetTable {
 public:
  explicit AssetTable(std::vector<Asset> assets);

  // The asset stored under exactly `key`, or null.
  [[nodiscard]] const Asset* find(std::string_view key) const;

  // The asset that answers a request for `path` (the URL's decoded path):
  // the leading "/" is dropped and an empty path means "index.html"; then
  // "/<path>", "/<path>.html", "/<path>/index.html" and "/index.html" are
  // tried in turn. Null only when even "/index.html" is missing.
  [[nodiscard]] const Asset* resolve(std::string_view path) const;

  [[nodiscard]] std::size_t size() const { return assets_.size(); }

 private:
  std::vector<Asset> assets_;  // sorted by key
};

}  // namespace vorlane_desktop::platform
