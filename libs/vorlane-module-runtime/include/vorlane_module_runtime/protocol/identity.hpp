#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/worker/wire_envelope.hpp"

namespace vorlane_module_runtime::protocol {

// Who a worker says it is in its hello.
struct Identity {
  std::string module_id;
  std::string version;  // canonical semantic-version text
  std::string target;
  std::string nonce;
  std::string manifest_sha256;

  friend bool operator==(const Identity&, const Identity&) = default;
};

// What the run expects the hello to say.
struct HelloExpectation {
  const vorlane_module_contracts::manifest::ModuleRef& module_ref;
  std::string_view nonce;
  std::string_view manifest_sha256;
  std::string_view contract_key;
  std::uint32_t contract_version = 1;
};

// Checks the first message that is not a heartbeat:
//   worker_handshake_invalid "Ожидался hello" for another type;
//   invalid_data when the body is not an Identity (an array of five strings
//     reads as one but cannot hold the contract key);
//   worker_handshake_invalid "Worker не соответствует закреплённому модулю"
//     when a field differs byte for byte, or the contract key's member is not
//     the integer contract version (1.0, "1" and -1 do not match).
[[nodiscard]] vorlane_model::error::Result<void> hello(
    const vorlane_module_contracts::wire::WireEnvelopeV1& envelope,
    const HelloExpectation& expected);

}  // namespace vorlane_module_runtime::protocol

namespace vorlane_model::json {

// {"module_id","version","target","nonce","manifest_sha256"}, other keys
// skipped; or an array of the five strings in that order.
template <>
struct Codec<vorlane_module_runtime::protocol::Identity> {
  static void write(JsonWriter& out, const vorlane_module_runtime::protocol::Identity& identity);
  static JsonResult<vorlane_module_runtime::protocol::Identity> read(const Node& node);
};

}  // namespace vorlane_model::json
