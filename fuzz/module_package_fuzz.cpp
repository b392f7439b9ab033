// Package verification on any bytes, against a store that trusts the test
// release key: no input may crash it, and whatever it accepts must be what
// it claims to be.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "memory_file.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_modules/package/validate_manifest.hpp"
#include "vorlane_modules/package/verify_package.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace {

using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_modules::trust::TrustStore;

// The store starts with the root key alone, and the signed document then adds the release key.
// Both steps are checked, so a broken setup ends the run instead of leaving a store that lacks
// that key.
TrustStore trusting_store() {
  auto store = TrustStore::production(vorlane_modules_testing::root_key().public_key());
  VORLANE_FUZZ_CHECK(store);
  // The name "release" must match the signer that the target expects of an accepted package.
  const vorlane_modules::trust::TrustDocument document{
      1,
      {{"release", vorlane_modules_testing::release_entry(vorlane_modules_testing::release_key())}},
      {},
      {}};
  const auto signed_document = vorlane_modules_testing::sign_document(document);
  VORLANE_FUZZ_CHECK(store->apply_document(signed_document.bytes, signed_document.signature));
  return std::move(*store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built at the first input and const from then on, so each input meets the same store.
  static const TrustStore store = trusting_store();
  static const CoreCapabilities core =
      CoreCapabilities::v1("1.0.0", vorlane_module_contracts::compatibility::kCoreTarget).value();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vorlane_fuzz::MemoryFile file(bytes);
  // On Linux this path names the descriptor that file holds open, so file must outlive the call.
  const auto path = "/proc/self/fd/" + std::to_string(file.fd());
  auto verified = vorlane_modules::package::verify_package(path, store, core);
  if (!verified) return 0;
  VORLANE_FUZZ_CHECK(verified->signer == "release");
  VORLANE_FUZZ_CHECK(verified->module_ref.archive_sha256 ==
                     vorlane_model::crypto::sha256_hex(bytes));
  // Moving by 0 only asks for the offset: the file must come back at its start, and a failed call
  // gives -1, which fails too.
  VORLANE_FUZZ_CHECK(::lseek(verified->file.get(), 0, SEEK_CUR) == 0);
  VORLANE_FUZZ_CHECK(vorlane_modules::package::validate_manifest(verified->manifest));
  return 0;
}
