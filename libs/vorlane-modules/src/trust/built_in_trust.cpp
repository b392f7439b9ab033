#include "vorlane_modules/trust/built_in_trust.hpp"

#include "vorlane_modules/trust/build_settings.hpp"

namespace vorlane_modules::trust {

namespace {

namespace settings = build_settings;

// A build with material of the wrong form must not link into a program that
// would then refuse every module at start-up.
static_assert(sizeof(settings::kRootKey) - 1 == 44, "root key: 44 Base64 characters");
static_assert(sizeof(settings::kDocument) - 1 == 208, "trust document: 208 Base64 characters");
static_assert(sizeof(settings::kSignature) - 1 == 88, "root signature: 88 Base64 characters");

constexpr BuiltInTrust kBuiltIn{settings::kRootKey, settings::kDocument, settings::kSignature};

}  // namespace

const BuiltInTrust& built_in_trust() {
  return kBuiltIn;
}

}  // namespace vorlane_modules::trust
