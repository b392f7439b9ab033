#include "vorlane_modules/trust/built_in_trust.hpp"

namespace vorlane_modules::trust {

namespace {

// A build with material of the wrong form must not link into a program that
// would then refuse every module at start-up.
static_assert(sizeof(VORLANE_TRUST_ROOT_KEY) - 1 == 44, "root key: 44 Base64 characters");
static_assert(sizeof(VORLANE_TRUST_DOCUMENT) - 1 == 208, "trust document: 208 Base64 characters");
static_assert(sizeof(VORLANE_TRUST_SIGNATURE) - 1 == 88, "root signature: 88 Base64 characters");

constexpr BuiltInTrust kBuiltIn{VORLANE_TRUST_ROOT_KEY, VORLANE_TRUST_DOCUMENT,
                                VORLANE_TRUST_SIGNATURE};

}  // namespace

const BuiltInTrust& built_in_trust() {
  return kBuiltIn;
}

}  // namespace vorlane_modules::trust
