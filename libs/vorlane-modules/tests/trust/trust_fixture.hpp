/*
 * Shared helpers that build a production store of the test root key, make and sign trust
 * documents, and apply them. A test usually calls new_store(), then apply() with rising revisions,
 * and compares state_of() snapshots around an attempt.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace vorlane_modules::trust::testing {

using vorlane_model::error::Result;

// A production store of the test root key.
inline TrustStore new_store() {
  auto store = TrustStore::production(vorlane_modules_testing::root_key().public_key());
  // Setup failure ends the run, since there is no store to return.
  if (!store) std::abort();
  return std::move(*store);
}

// A trust document that lists the test release key as "release" unless
// other keys are given.
inline TrustDocument document(
    std::uint64_t revision,
    std::map<std::string, ReleaseKey> keys = {{"release",
                                               vorlane_modules_testing::release_entry(
                                                   vorlane_modules_testing::release_key())}},
    std::set<std::string> revoked_keys = {}, std::set<std::string> revoked_artifacts = {}) {
  return {revision, std::move(keys), std::move(revoked_keys), std::move(revoked_artifacts)};
}

// Passes the bytes and signature on untouched, so malformed input reaches the store as written.
inline Result<void> apply(TrustStore& store, const SignedTrustDocument& signed_document) {
  return store.apply_document(signed_document.bytes, signed_document.signature);
}

inline Result<void> apply(TrustStore& store, const TrustDocument& trust_document) {
  return apply(store, vorlane_modules_testing::sign_document(trust_document));
}

// Everything a store holds, to show that a refusal changed nothing.
struct StoreState {
  std::vector<SignedTrustDocument> documents;
  std::uint64_t revision;
  std::map<std::string, ReleaseKey> keys;
  std::set<std::string> revoked_keys;
  std::set<std::string> revoked_artifacts;
  bool allow_validation_keys;

  // Compares all members, so a new store property is covered only after it is added here and in
  // state_of().
  friend bool operator==(const StoreState&, const StoreState&) = default;
};

// Values follow the member order of StoreState. The members own their data, so later changes to
// the store do not alter a snapshot.
inline StoreState state_of(const TrustStore& store) {
  return {store.documents(),    store.revision(),          store.keys(),
          store.revoked_keys(), store.revoked_artifacts(), store.allow_validation_keys()};
}

}  // namespace vorlane_modules::trust::testing
