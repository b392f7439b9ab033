// The dictzip (gzip) reader on any bytes, with small limits: it ends with
// the unpacked text, invalid_source or archive_limit, and never hands out
// more than the limit allows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "vorlane_dsl/gzip_source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vorlane_dsl::UnpackLimits limits{1 << 20, 100};
  auto source =
      vorlane_dsl::GzipSource::open(std::make_unique<vorlane_dsl::MemoryByteSource>(
                                        std::string(reinterpret_cast<const char*>(data), size)),
                                    limits);
  VORLANE_FUZZ_CHECK(source.has_value());
  std::vector<char> buffer(size % 2 == 0 ? 4096 : 7);
  std::uint64_t total = 0;
  for (;;) {
    auto read = (*source)->read(buffer);
    if (!read) {
      VORLANE_FUZZ_CHECK(read.error().code == "invalid_source" ||
                         read.error().code == "archive_limit");
      break;
    }
    if (*read == 0) break;
    VORLANE_FUZZ_CHECK(*read <= buffer.size());
    total += *read;
  }
  VORLANE_FUZZ_CHECK(total <= limits.max_bytes);
  VORLANE_FUZZ_CHECK(total <= std::max<std::uint64_t>(1, size) * limits.max_ratio);
  return 0;
}
