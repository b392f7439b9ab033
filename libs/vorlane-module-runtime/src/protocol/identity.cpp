/*
 * Checks that a worker's first message is a hello from the very module version the host started.
 * The identity fields are decoded through the field table, compared as a whole with the values the
 * host holds, and only then is the contract number looked up in the raw body, since its key is the
 * caller's choice. A mismatch gives "worker_handshake_invalid", while a body that does not decode
 * keeps the decoder's own error.
 */
#include "vorlane_module_runtime/protocol/identity.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_module_runtime::protocol {

namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

AppError not_pinned() {
  return {"worker_handshake_invalid", "Worker не соответствует закреплённому модулю"};
}

// Only a plain non-negative JSON integer counts: 1.0, "1" and -1 do not.
bool holds_contract(const vorlane_model::json::Value& body, std::string_view key,
                    std::uint32_t version) {
  if (!body.is_object()) return false;
  const auto member = body.find(key);
  if (member == body.end() || !member->is_number_integer()) return false;
  // Compared at 64 bits: narrowed to 32 bits first, 4294967297 would pass for version 1.
  if (member->is_number_unsigned()) return member->get<std::uint64_t>() == version;
  // The sign is tested before the cast, which would turn -1 into 18446744073709551615.
  const auto value = member->get<std::int64_t>();
  return value >= 0 && static_cast<std::uint64_t>(value) == version;
}

}  // namespace

Result<void> hello(const vorlane_module_contracts::wire::WireEnvelopeV1& envelope,
                   const HelloExpectation& expected) {
  if (envelope.type != "hello") return fail("worker_handshake_invalid", "Ожидался hello");
  auto identity = vorlane_model::json::from_value<Identity>(envelope.body);
  if (!identity) return std::unexpected(AppError(identity.error()));
  const Identity pinned{expected.module_ref.id.str(), expected.module_ref.version.text(),
                        expected.module_ref.target, std::string(expected.nonce),
                        std::string(expected.manifest_sha256)};
  if (*identity != pinned) return fail(not_pinned());
  if (!holds_contract(envelope.body, expected.contract_key, expected.contract_version)) {
    return fail(not_pinned());
  }
  return {};
}

}  // namespace vorlane_module_runtime::protocol

namespace vorlane_model::json {

namespace {
using vorlane_module_runtime::protocol::Identity;
// One table serves both reading and writing, so a field added here changes both directions
// together.
constexpr auto kIdentity = record_fields(
    "Identity", field("module_id", &Identity::module_id), field("version", &Identity::version),
    field("target", &Identity::target), field("nonce", &Identity::nonce),
    field("manifest_sha256", &Identity::manifest_sha256));
}  // namespace

void Codec<Identity>::write(JsonWriter& out, const Identity& identity) {
  kIdentity.write(out, identity);
}

JsonResult<Identity> Codec<Identity>::read(const Node& node) {
  return kIdentity.read(node);
}

}  // namespace vorlane_model::json
