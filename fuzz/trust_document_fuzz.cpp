// A trust document from outside. Each input is signed with the test root
// key first, so that every input gets past the signature check to the
// reader and the store's rules; the same bytes then serve as a release
// signature file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules/trust/ed25519.hpp"
#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace {

using vorlane_modules::trust::TrustStore;

// What an applied document must leave: one document, a raised revision,
// keys that all decode, hashes that are all lower-case hex, and a replay
// that rebuilds the same state.
void check_applied(const TrustStore& store) {
  VORLANE_FUZZ_CHECK(store.revision() > 0 && store.documents().size() == 1);
  for (const auto& [key_id, key] : store.keys()) {
    auto bytes = vorlane_model::encoding::base64_decode(key.public_key);
    VORLANE_FUZZ_CHECK(bytes && vorlane_modules::trust::public_key(*bytes));
  }
  for (const auto& artifact : store.revoked_artifacts())
    VORLANE_FUZZ_CHECK(vorlane_model::encoding::is_hex_lower(artifact, 64));
  auto replayed = store.replay({});
  VORLANE_FUZZ_CHECK(replayed && replayed->revision() == store.revision() &&
                     replayed->keys() == store.keys() &&
                     replayed->revoked_keys() == store.revoked_keys() &&
                     replayed->documents() == store.documents());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto& root = vorlane_modules_testing::root_key();
  auto store = TrustStore::production(root.public_key());
  VORLANE_FUZZ_CHECK(store);

  auto applied = store->apply_document(bytes, root.sign(vorlane_modules::trust::kTrustTag, bytes));
  if (applied) {
    check_applied(*store);
  } else {
    VORLANE_FUZZ_CHECK(!applied.error().code.empty() && !applied.error().message.empty());
    VORLANE_FUZZ_CHECK(store->revision() == 0 && store->documents().empty());
  }

  // Nobody but the test signer holds a key, so no input verifies as a
  // release; a signer that is not a listed key would be a forgery.
  auto signer = store->verify_release(vorlane_modules::trust::kModuleTag, "payload", bytes);
  VORLANE_FUZZ_CHECK(!signer || store->keys().contains(*signer));
  return 0;
}
