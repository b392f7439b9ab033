#pragma once

#include "vorlane_modules/trust/signed_trust_document.hpp"

namespace vorlane_modules::registry {

// One applied trust document as the registry keeps it: the document's bytes
// unchanged and its root signature. The registry reads nothing of it but the
// revision; judging it is the trust store's business.
using SignedTrustDocument = trust::SignedTrustDocument;

}  // namespace vorlane_modules::registry
