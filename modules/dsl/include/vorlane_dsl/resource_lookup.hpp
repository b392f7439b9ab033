#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlane_dsl {

// The resource files a dictionary came with, found by the names its cards
// give in "[s]" tags.
class ResourceLookup {
 public:
  virtual ~ResourceLookup() = default;
  // The resource key of the file a card names: the name exactly (with
  // backslashes read as slashes and leading "./" and slashes dropped), else
  // the one file whose name differs only in ASCII letter case; none when
  // there is no such file or several.
  [[nodiscard]] virtual std::optional<std::string> resolve(std::string_view name) const = 0;
};

}  // namespace vorlane_dsl
