// The decoder of a stored group of kept matches read back from the index.
// The first two bytes give the declared count, the rest is the group. What
// it takes is exactly that many matches, sizes never shrinking, documents
// from the segment's first on; everything else is refused as
// database_error, and nothing is read past the group.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "index/kept_rankings.hpp"

namespace detail = vorlane_search::index::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int64_t count = data[0] | (data[1] << 8);
  const std::span<const std::byte> group(reinterpret_cast<const std::byte*>(data + 2), size - 2);
  std::vector<detail::KeptMatch> out;
  auto decoded = detail::decode_kept_matches(1000, count, group, out);
  if (!decoded) {
    VORLANE_FUZZ_CHECK(decoded.error().code == "database_error");
    return 0;
  }
  VORLANE_FUZZ_CHECK(static_cast<std::int64_t>(out.size()) == count);
  for (std::size_t i = 0; i < out.size(); ++i) {
    VORLANE_FUZZ_CHECK(out[i].document >= 1000);
    VORLANE_FUZZ_CHECK(i == 0 || out[i].length >= out[i - 1].length);
  }
  VORLANE_FUZZ_CHECK(detail::encode_kept_matches(1000, out).size() <= group.size());
  return 0;
}
