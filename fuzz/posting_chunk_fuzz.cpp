// The decoder of a stored posting-list chunk read back from the index. The
// first two bytes give the declared count, the rest is the chunk. What it
// takes is exactly that many postings in document order; everything else is
// refused as database_error, and nothing is read past the chunk.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "index/posting_lists.hpp"

namespace detail = vorlane_search::index::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int64_t count = data[0] | (data[1] << 8);
  const std::span<const std::byte> chunk(reinterpret_cast<const std::byte*>(data + 2), size - 2);
  std::vector<detail::ListPosting> out;
  auto decoded = detail::decode_posting_chunk(1000, count, chunk, out);
  if (!decoded) {
    VORLANE_FUZZ_CHECK(decoded.error().code == "database_error");
    return 0;
  }
  VORLANE_FUZZ_CHECK(static_cast<std::int64_t>(out.size()) == count);
  VORLANE_FUZZ_CHECK(out.front().document >= 1000);
  for (std::size_t i = 1; i < out.size(); ++i) {
    VORLANE_FUZZ_CHECK(out[i].document >= out[i - 1].document);
  }
  return 0;
}
