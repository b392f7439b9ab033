// The loopback servers' request heads. Whatever the bytes, a head is either
// refused with 400, 414 or 431 or parsed within the limits, and its end,
// when found, lies inside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "fuzz_check.hpp"
#include "vorlane_desktop/loopback_http/request_head.hpp"

using namespace vorlane_desktop::loopback_http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto end = head_end(bytes);
  if (end) VORLANE_FUZZ_CHECK(*end <= bytes.size());
  const auto parsed = parse_request_head(end ? bytes.substr(0, *end) : bytes);
  if (const auto* refusal = std::get_if<Refusal>(&parsed)) {
    VORLANE_FUZZ_CHECK(refusal->status == 400 || refusal->status == 414 || refusal->status == 431);
    return 0;
  }
  const auto& request = std::get<Request>(parsed);
  VORLANE_FUZZ_CHECK(end.has_value());
  VORLANE_FUZZ_CHECK(!request.target.empty() && request.target.size() <= kMaxTargetBytes);
  VORLANE_FUZZ_CHECK(request.headers.size() <= kMaxHeaderCount);
  for (const auto& [name, value] : request.headers) {
    VORLANE_FUZZ_CHECK(!name.empty());
    VORLANE_FUZZ_CHECK(value.find_first_of("\r\n") == std::string_view::npos);
  }
  return 0;
}
