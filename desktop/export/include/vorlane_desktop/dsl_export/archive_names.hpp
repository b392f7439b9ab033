#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vorlane_desktop::dsl_export {

// The name under which a resource goes into "dictionary.dsl.files.zip":
// the key without leading slashes and backslashes, every backslash read as
// a slash. Nothing when that is empty, holds a control character (C0, DEL
// or C1) or a colon, or has an empty, "." or ".." path component: such a
// resource stays out of the archive, and no article can name it.
[[nodiscard]] std::optional<std::string> archive_name(std::string_view key);

// The archive names of one export, for articles to name pictures and sound
// by. Built once per export; read by every article's conversion.
class ArchiveNames {
 public:
  ArchiveNames() = default;
  explicit ArchiveNames(std::span<const std::string> names);

  [[nodiscard]] bool empty() const { return exact_.empty(); }
  // `path` itself when it is a name; else the one name equal to it with
  // ASCII letters compared without case, nothing when none or several are.
  [[nodiscard]] std::optional<std::string> find(std::string_view path) const;

 private:
  std::unordered_set<std::string> exact_;
  // ASCII-folded name to the name, or to nothing when two names fold alike.
  std::unordered_map<std::string, std::optional<std::string>> folded_;
};

}  // namespace vorlane_desktop::dsl_export
