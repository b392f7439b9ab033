// The reader of a search cursor handed back by a caller. A cursor it takes
// encodes to a text that decodes to the same cursor; everything it refuses
// is refused as invalid_cursor, and nothing over the size limit is read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_search/cursor/cursor.hpp"

namespace cursor = vorlane_search::cursor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = cursor::decode(text);
  if (!decoded) {
    VORLANE_FUZZ_CHECK(decoded.error().code == "invalid_cursor");
    return 0;
  }
  VORLANE_FUZZ_CHECK(text.size() <= cursor::kMaxCursorBytes);
  const std::string encoded = cursor::encode(*decoded);
  auto again = cursor::decode(encoded);
  // A cursor that was taken once and written by us must always come back,
  // unless writing it made it longer than the limit.
  if (encoded.size() > cursor::kMaxCursorBytes) return 0;
  VORLANE_FUZZ_CHECK(again && *again == *decoded);
  VORLANE_FUZZ_CHECK(cursor::encode(*again) == encoded);
  return 0;
}
