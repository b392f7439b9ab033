#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "vorlane_dsl/resource_lookup.hpp"
#include "vorlane_dsl/zip_archive.hpp"

namespace vorlane_dsl {

// The resource files of a dictionary: the members of its resource archive
// (all of them, or those under a folder of an archive that holds the
// dictionary too) or the files of its resource folder. Keys are the names
// relative to the archive or folder, with slashes.
class ResourceSet final : public ResourceLookup {
 public:
  // The files of `archive` whose names begin with `prefix` (which is cut
  // off); folders are left out.
  [[nodiscard]] static std::unique_ptr<ResourceSet> from_archive(
      std::shared_ptr<ZipArchive> archive, const std::string& prefix = {});
  // The regular files under `folder`, links left out, held to the archive
  // limits (100,000 files, 32 GiB).
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<ResourceSet>> from_folder(
      const std::filesystem::path& folder);

  [[nodiscard]] std::optional<std::string> resolve(std::string_view name) const override;
  [[nodiscard]] std::size_t size() const { return items_.size(); }

  using Visit =
      std::function<vorlane_model::error::Result<void>(const std::string& key, ByteSource& bytes)>;
  // Every resource in key order, its bytes opened one at a time.
  [[nodiscard]] vorlane_model::error::Result<void> each(const Visit& visit) const;

 private:
  using Where = std::variant<ZipArchive::Member, std::filesystem::path>;
  void add(std::string key, Where where);

  std::shared_ptr<ZipArchive> archive_;
  std::map<std::string, Where> items_;
  std::map<std::string, std::vector<std::string>> folded_;  // ASCII lower case -> keys
};

}  // namespace vorlane_dsl
