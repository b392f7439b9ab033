#pragma once

#include <cstdint>
#include <string>

namespace vorlane_model::package {

// One resource of a package as its reader returns it; the columns of the
// package's resource table. No JSON form.
struct ResourceMetadata {
  // The content id; equals `sha256` in packages this system writes.
  std::string resource_id;
  // The name articles use; unique in the package.
  std::string key;
  std::string mime;
  std::uint64_t bytes = 0;
  // 64 lower-case hexadecimal digits.
  std::string sha256;

  friend bool operator==(const ResourceMetadata&, const ResourceMetadata&) = default;
};

}  // namespace vorlane_model::package
