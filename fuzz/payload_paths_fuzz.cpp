// The payload path rules over a list of paths, one per line of the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "vorlane_modules/paths/validate_paths.hpp"

namespace paths = vorlane_modules::paths;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> list;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    list.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  auto verdict = paths::validate_paths(list);
  if (!verdict) {
    const auto& error = verdict.error();
    VORLANE_FUZZ_CHECK(
        (error.code == paths::kPathInvalidCode && error.message == paths::kPathInvalidMessage) ||
        (error.code == paths::kPathCollisionCode &&
         (error.message == paths::kSameKeyMessage ||
          error.message == paths::kFileIsFolderMessage)));
  }
  // Whether a list passes does not depend on its order, and every path of a
  // list that passes passes alone.
  std::vector<std::string> reversed(list.rbegin(), list.rend());
  VORLANE_FUZZ_CHECK(paths::validate_paths(reversed).has_value() == verdict.has_value());
  if (verdict) {
    for (const auto& path : list) {
      VORLANE_FUZZ_CHECK(paths::validate_paths(std::vector<std::string>{path}));
    }
  }
  return 0;
}
