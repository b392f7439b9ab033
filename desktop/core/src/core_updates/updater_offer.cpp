/*
 * Compares an updater's offer with the descriptor's metadata and succeeds when version, address
 * and signature all agree.
 */
#include "vorlane_desktop/core_updates/updater_offer.hpp"

#include "vorlane_desktop/core_updates/validate_url.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::core_updates {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

Result<void> check_offer(const UpdaterMetadata& updater, const UpdaterOffer& offer) {
  constexpr const char* kMismatch = "Ответ updater расходится с подписанным descriptor";
  if (offer.version != updater.version) return fail("core_metadata_mismatch", kMismatch);
  VORLANE_ASSIGN_OR_RETURN(const auto expected, validate_url(updater.url));
  // Comparing parsed forms lets two spellings with the same href count as equal. An offered
  // address that does not parse is a mismatch, while a bad descriptor address keeps validate_url's
  // error.
  const auto offered = vorlane_model::url::parse(offer.url);
  if (!offered || offered->href() != expected.href()) {
    return fail("core_metadata_mismatch", kMismatch);
  }
  if (offer.signature != updater.signature) return fail("core_metadata_mismatch", kMismatch);
  return {};
}

}  // namespace vorlane_desktop::core_updates
