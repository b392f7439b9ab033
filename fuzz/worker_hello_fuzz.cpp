// The host's check of a worker's hello. An accepted hello names exactly the
// pinned module, the run's nonce and manifest digest, and holds the contract
// key as the integer 1; everything else is refused with a documented code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_runtime/protocol/identity.hpp"

namespace {

using vorlane_module_contracts::wire::WireEnvelopeV1;

const vorlane_module_contracts::manifest::ModuleRef& pinned() {
  static const auto ref =
      *vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleRef>(
          R"({"id":"org.example.worker","version":"1.2.0-beta.1+b7","target":"linux-x86_64",)"
          R"("archive_sha256":"00"})");
  return ref;
}

constexpr std::string_view kNonce = "0d1f9c1e-2a6b-4c55-9a3e-6c1d2e3f4a5b";
constexpr std::string_view kDigest =
    "3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855e";

bool documented(std::string_view code) {
  return code == "worker_handshake_invalid" || code == "invalid_data";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The input is either a whole envelope or only a hello body.
  auto envelope = vorlane_model::json::from_text<WireEnvelopeV1>(text);
  if (!envelope) {
    auto body = vorlane_model::json::parse_value(text);
    if (!body) return 0;
    envelope = WireEnvelopeV1{1, "job", "1", "hello", std::move(*body)};
  }
  const vorlane_module_runtime::protocol::HelloExpectation expected{pinned(), kNonce, kDigest,
                                                                    "import_contract", 1};
  auto checked = vorlane_module_runtime::protocol::hello(*envelope, expected);
  if (!checked) {
    VORLANE_FUZZ_CHECK(documented(checked.error().code));
    return 0;
  }
  const auto& body = envelope->body;
  VORLANE_FUZZ_CHECK(envelope->type == "hello" && body.is_object());
  VORLANE_FUZZ_CHECK(body.at("module_id") == "org.example.worker");
  VORLANE_FUZZ_CHECK(body.at("version") == "1.2.0-beta.1+b7");
  VORLANE_FUZZ_CHECK(body.at("target") == "linux-x86_64");
  VORLANE_FUZZ_CHECK(body.at("nonce") == kNonce && body.at("manifest_sha256") == kDigest);
  VORLANE_FUZZ_CHECK(body.at("import_contract").is_number_integer() &&
                     body.at("import_contract").get<std::int64_t>() == 1);
  return 0;
}
