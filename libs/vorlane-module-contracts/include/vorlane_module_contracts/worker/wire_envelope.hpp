#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_contracts::wire {

inline constexpr std::uint32_t kWireProtocolVersion = 1;

// One line of the worker protocol. `sequence` travels as canonical decimal
// text so that 64-bit message numbers survive JSON readers that only keep
// doubles; `validate` insists on that canonical form.
struct WireEnvelopeV1 {
  std::uint32_t protocol_version = kWireProtocolVersion;
  std::string job_id;
  std::string sequence;
  std::string type;
  vorlane_model::json::Value body;  // null for a message without content

  // Checks a received envelope against the exchange's job id and the number of
  // the previous message from the same peer (0 before the first) and gives
  // this message's number. The first failing check decides:
  //   worker_protocol_incompatible "Неизвестный протокол worker"
  //   worker_job_mismatch          "Worker ответил другой задаче"
  //   worker_sequence_invalid      "Некорректный sequence" (not a u64 number)
  //   worker_sequence_invalid      "Нарушен порядок сообщений worker"
  //                                (not previous + 1, or not canonical)
  [[nodiscard]] vorlane_model::error::Result<std::uint64_t> validate(
      std::string_view expected_job_id, std::uint64_t previous) const;

  friend bool operator==(const WireEnvelopeV1&, const WireEnvelopeV1&) = default;
};

}  // namespace vorlane_module_contracts::wire

namespace vorlane_model::json {

// Object in member order; read from an object or an array of five values.
// `body` is required even when it is null.
template <>
struct Codec<vorlane_module_contracts::wire::WireEnvelopeV1> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::wire::WireEnvelopeV1& envelope);
  static JsonResult<vorlane_module_contracts::wire::WireEnvelopeV1> read(const Node& node);
};

}  // namespace vorlane_model::json
