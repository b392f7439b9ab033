// A module catalog from outside. Each input is signed with the test release
// key first, so that every input gets past the signature check to the strict
// reader and the catalog's rules.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "fuzz_check.hpp"
#include "release_store.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_model/url/direct_https.hpp"
#include "vorlane_model/url/url.hpp"
#include "vorlane_modules/catalog/verified_module_catalog.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace {

using vorlane_modules::catalog::VerifiedModuleCatalog;
using vorlane_modules::trust::TrustStore;

// What an accepted catalog must hold: the rules of every entry, no release
// twice, and the digest of exactly the bytes given.
void check_accepted(const VerifiedModuleCatalog& verified, std::string_view bytes) {
  const auto& snapshot = verified.snapshot;
  VORLANE_FUZZ_CHECK(snapshot.revision >= 1);
  VORLANE_FUZZ_CHECK(snapshot.entries.size() <= vorlane_modules::catalog::kMaxCatalogEntries);
  VORLANE_FUZZ_CHECK(verified.sha256 == vorlane_model::crypto::sha256_hex(bytes));
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (const auto& entry : snapshot.entries) {
    const auto& ref = entry.module_ref;
    VORLANE_FUZZ_CHECK(ref.id == entry.manifest.module_id && ref.version == entry.manifest.version);
    VORLANE_FUZZ_CHECK(vorlane_model::encoding::is_hex_lower(ref.archive_sha256, 64));
    VORLANE_FUZZ_CHECK(entry.archive_bytes >= 1);
    const auto url = vorlane_model::url::parse(entry.url);
    VORLANE_FUZZ_CHECK(url && vorlane_model::url::direct_https(*url));
    VORLANE_FUZZ_CHECK(seen.emplace(ref.id.str(), ref.version.text(), ref.target).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TrustStore store = release_store();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto signature = vorlane_modules_testing::release_key().signature_file(
      "release", vorlane_modules::trust::kCatalogTag, bytes);

  auto verified = vorlane_modules::catalog::verify_catalog_with_policy(bytes, signature, store, {});
  if (!verified) {
    VORLANE_FUZZ_CHECK(!verified.error().code.empty() && !verified.error().message.empty());
    return 0;
  }
  check_accepted(*verified, bytes);
  // The same bytes again under their own revision are accepted again, and
  // nothing goes back behind them.
  const auto previous = verified->as_previous();
  auto again =
      vorlane_modules::catalog::verify_catalog_with_policy(bytes, signature, store, previous);
  VORLANE_FUZZ_CHECK(again && again->snapshot == verified->snapshot);
  return 0;
}
