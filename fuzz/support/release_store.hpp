#pragma once

#include "fuzz_check.hpp"
#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

// A trust store whose document lists the test release key as "release",
// for targets that sign each input with that key.
inline vorlane_modules::trust::TrustStore release_store() {
  auto store = vorlane_modules::trust::TrustStore::production(
      vorlane_modules_testing::root_key().public_key());
  VORLANE_FUZZ_CHECK(store);
  const auto document =
      vorlane_modules_testing::sign_document(vorlane_modules::trust::TrustDocument{
          1,
          {{"release",
            vorlane_modules_testing::release_entry(vorlane_modules_testing::release_key())}},
          {},
          {}});
  VORLANE_FUZZ_CHECK(store->apply_document(document.bytes, document.signature));
  return std::move(*store);
}
