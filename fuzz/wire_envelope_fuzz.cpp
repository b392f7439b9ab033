// The reader of one worker protocol envelope and its validation against the
// exchange.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record_round_trip.hpp"
#include "vorlane_module_contracts/worker/wire_envelope.hpp"

using vorlane_module_contracts::wire::WireEnvelopeV1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vorlane_fuzz::check_record_round_trip<WireEnvelopeV1>(text);

  auto envelope = vorlane_model::json::from_text<WireEnvelopeV1>(text);
  if (!envelope) return 0;
  std::uint64_t number = 0;
  const auto& sequence = envelope->sequence;
  auto [end, ec] = std::from_chars(sequence.data(), sequence.data() + sequence.size(), number);
  const bool numeric = ec == std::errc() && end == sequence.data() + sequence.size();
  // The number that validation gives is the envelope's own, and only ever
  // previous + 1.
  for (std::uint64_t previous : {std::uint64_t{0}, number - 1, number}) {
    auto checked = envelope->validate(envelope->job_id, previous);
    if (!checked) continue;
    VORLANE_FUZZ_CHECK(numeric && *checked == number && previous + 1 == number);
    VORLANE_FUZZ_CHECK(std::to_string(number) == sequence);
  }
  return 0;
}
