/*
 * Checks that a worker's message belongs to the expected job and is the next in its sequence, and
 * maps the envelope to and from JSON. The sequence travels as text, so validate both parses it and
 * compares its spelling. It keeps no state: the caller passes the previous number and gets the
 * accepted one back to use for the next message.
 */
#include "vorlane_module_contracts/worker/wire_envelope.hpp"

#include <charconv>
#include <limits>
#include <optional>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_module_contracts::wire {

namespace {

using vorlane_model::error::fail;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The number a sequence text denotes, also for the forms that are refused
// later as not canonical (leading zeros, a single '+').
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  // std::from_chars takes no leading plus, so one is removed: "+7" gives 7, while "++7" still
  // fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end test refuses trailing bytes, as in "7x"; the error code covers empty text and values
  // above 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

vorlane_model::error::Result<std::uint64_t> WireEnvelopeV1::validate(
    std::string_view expected_job_id, std::uint64_t previous) const {
  if (protocol_version != kWireProtocolVersion) {
    return fail("worker_protocol_incompatible", "Неизвестный протокол worker");
  }
  if (job_id != expected_job_id) return fail("worker_job_mismatch", "Worker ответил другой задаче");
  const auto number = parse_decimal(sequence);
  if (!number) return fail("worker_sequence_invalid", "Некорректный sequence");
  // The kMax test must come first, since kMax + 1 wraps to 0 and would admit "0". With previous at
  // 4, "5" passes, "6" is out of order, and "05" parses to 5 but differs from the canonical "5".
  if (previous == kMax || *number != previous + 1 || std::to_string(*number) != sequence) {
    return fail("worker_sequence_invalid", "Нарушен порядок сообщений worker");
  }
  return *number;
}

}  // namespace vorlane_module_contracts::wire

namespace vorlane_model::json {

namespace {

using vorlane_module_contracts::wire::WireEnvelopeV1;

constexpr auto kWireEnvelope = record_fields(
    "WireEnvelopeV1", field("protocol_version", &WireEnvelopeV1::protocol_version),
    field("job_id", &WireEnvelopeV1::job_id), field("sequence", &WireEnvelopeV1::sequence),
    field("type", &WireEnvelopeV1::type), field("body", &WireEnvelopeV1::body));

}  // namespace

void Codec<WireEnvelopeV1>::write(JsonWriter& out, const WireEnvelopeV1& envelope) {
  kWireEnvelope.write(out, envelope);
}
JsonResult<WireEnvelopeV1> Codec<WireEnvelopeV1>::read(const Node& node) {
  return kWireEnvelope.read(node);
}

}  // namespace vorlane_model::json
