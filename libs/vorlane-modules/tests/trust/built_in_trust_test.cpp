/*
 * Takes the built-in root key, trust document and signature from base64 to a production store, so
 * a build whose three parts do not fit together fails here.
 */
#include "vorlane_modules/trust/built_in_trust.hpp"

#include <gtest/gtest.h>

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

namespace vorlane_modules::trust {
namespace {

using vorlane_model::encoding::base64_decode;

// The start-up path: the production store of the built-in root key takes
// the built-in document.
TEST(BuiltInTrustTest, ProductionStoreAppliesTheBuiltInDocument) {
  const auto& built_in = built_in_trust();
  auto root = base64_decode(built_in.root_key);
  auto document = base64_decode(built_in.document);
  auto signature = base64_decode(built_in.signature);
  // The lines below dereference all three results, so a failed decode has to end the test here.
  ASSERT_TRUE(root && document && signature);
  EXPECT_EQ(root->size(), 32u);
  EXPECT_EQ(signature->size(), 64u);
  auto store = TrustStore::production(*root);
  ASSERT_TRUE(store) << store.error().text();
  auto applied = store->apply_document(std::string(document->begin(), document->end()), *signature);
  ASSERT_TRUE(applied) << applied.error().text();
  // A lower bound, so a built-in document with a higher revision passes too.
  EXPECT_GE(store->revision(), 1u);
  EXPECT_FALSE(store->keys().empty());
}

}  // namespace
}  // namespace vorlane_modules::trust
