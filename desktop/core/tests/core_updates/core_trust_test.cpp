/*
 * Verifies signed descriptors against a trust store, and an updater's answer against the
 * descriptor it should belong to. For each bad descriptor a row names the store's setup, the
 * signed bytes and the expected code; the test builds a new ReleaseTrust, calls verify and
 * compares. The codes show which step refused: key lookup, signature, revocation, validation flags
 * or the reader. The offer check at the end works on plain values and needs no store.
 */
#include <gtest/gtest.h>

#include <string>

#include "core_release_fixture.hpp"
#include "vorlane_desktop/core_update_runtime/signed_core.hpp"
#include "vorlane_desktop/core_updates/updater_offer.hpp"

// The attacks a signed descriptor must stop, each by the step of the trust
// chain that decides it.
namespace vorlane_desktop::core_updates::testing {
namespace {

using vorlane_modules_testing::release_key;
using vorlane_modules_testing::second_release_key;

// The baseline for the table below: the same descriptor, key and tag pass here, so a refusal there
// comes from the one point its row changes.
TEST(CoreTrustTest, AGoodDescriptorPassesTheWholeChain) {
  const ReleaseTrust trust;
  const auto descriptor = signed_core(descriptor_value().dump()).verify(trust.manager());
  ASSERT_TRUE(descriptor) << descriptor.error();
  EXPECT_EQ(descriptor->version.text(), "0.5.0");
  EXPECT_EQ(descriptor->build_id, "qa/0.5.0/" + std::string(40, 'a'));
}

// Trust fields in order: validation key, release key revoked, revoked
// artefact.
struct AttackRow {
  const char* name;
  TrustSetup setup;
  core_update_runtime::SignedCore release;
  const char* code;
};

TEST(CoreTrustTest, AttacksOnTheDescriptor) {
  const auto good = descriptor_value().dump();
  // This flag sits in the descriptor itself; the one in TrustSetup marks the key. They are refused
  // with different codes, core_validation_forbidden and validation_key_forbidden.
  auto validation = descriptor_value();
  validation["validation"] = true;
  auto extra = descriptor_value();
  extra["extra"] = true;
  auto changed = signed_core(good);
  // Turns one 0.5.0 into 1.5.0 and keeps the old signature. The text is still well-formed JSON, so
  // it is the signature that has to catch the change.
  changed.bytes[changed.bytes.find("0.5.0")] = '1';
  // An id the store does not list gives module_key_unknown, whereas a listed id with another key's
  // signature gives module_signature_invalid. The last row is signed correctly and falls to the
  // descriptor reader, which refuses an unknown field.
  const AttackRow rows[] = {
      {"wrong domain tag",
       {},
       signed_core(good, vorlane_modules::trust::kModuleTag),
       "module_signature_invalid"},
      {"catalog tag",
       {},
       signed_core(good, vorlane_modules::trust::kCatalogTag),
       "module_signature_invalid"},
      {"an unknown key",
       {},
       signed_core(good, vorlane_modules::trust::kCoreTag, second_release_key(), "stranger"),
       "module_key_unknown"},
      {"another key under the release id",
       {},
       signed_core(good, vorlane_modules::trust::kCoreTag, second_release_key(), "release"),
       "module_signature_invalid"},
      {"a changed byte", {}, changed, "module_signature_invalid"},
      {"a revoked key", {false, true, {}}, signed_core(good), "module_key_revoked"},
      {"a validation key", {true, false, {}}, signed_core(good), "validation_key_forbidden"},
      {"validation true", {}, signed_core(validation.dump()), "core_validation_forbidden"},
      {"a revoked artefact",
       {false, false, std::string(64, 'c')},
       signed_core(good),
       "module_artifact_revoked"},
      {"signed but not a descriptor", {}, signed_core(extra.dump()), "invalid_data"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, so that a revocation or a validation key from one row cannot decide
    // the next.
    const ReleaseTrust trust(row.setup);
    const auto descriptor = row.release.verify(trust.manager());
    ASSERT_FALSE(descriptor);
    expect_error(descriptor.error(), row.code);
  }
}

// The key is found by the id in the signature, so the id "second" has to go with the second key.
TEST(CoreTrustTest, TheSecondKeyOfTheStoreIsTrustedToo) {
  const ReleaseTrust trust;
  const auto good = descriptor_value().dump();
  EXPECT_TRUE(signed_core(good, vorlane_modules::trust::kCoreTag, second_release_key(), "second")
                  .verify(trust.manager()));
}

// Mix-and-match: the updater's endpoint must answer exactly what the
// signed descriptor's `updater` names.
TEST(CoreTrustTest, TheUpdaterAnswerMustMatchTheDescriptor) {
  // The offer has no counterpart to metadata_url; version, address and signature are what gets
  // compared.
  const UpdaterMetadata updater{"0.5.0", "https://updates.example/qa/core.tar.gz",
                                "https://updates.example/qa/endpoint.json", "RWQ-sig"};
  EXPECT_TRUE(check_offer(updater, {"0.5.0", "https://updates.example/qa/core.tar.gz", "RWQ-sig"}));
  // The same address in another spelling parses to the same text.
  EXPECT_TRUE(
      check_offer(updater, {"0.5.0", "HTTPS://UPDATES.example:443/qa/core.tar.gz", "RWQ-sig"}));
  // Addresses are compared after parsing, so a trailing slash still makes a difference. Version
  // and signature are taken exactly: build metadata, the case of one letter or a trailing space is
  // enough to refuse.
  const UpdaterOffer mismatches[] = {
      {"0.5.1", "https://updates.example/qa/core.tar.gz", "RWQ-sig"},
      {"0.5.0+b", "https://updates.example/qa/core.tar.gz", "RWQ-sig"},
      {"0.5.0", "https://updates.example/qa/core.tar.gz/", "RWQ-sig"},
      {"0.5.0", "https://updates.example/qa/other.tar.gz", "RWQ-sig"},
      {"0.5.0", "not a url", "RWQ-sig"},
      {"0.5.0", "https://updates.example/qa/core.tar.gz", "RWQ-siG"},
      {"0.5.0", "https://updates.example/qa/core.tar.gz", "RWQ-sig "},
  };
  for (const auto& offer : mismatches) {
    SCOPED_TRACE(std::string(offer.version) + " " + std::string(offer.url));
    const auto checked = check_offer(updater, offer);
    ASSERT_FALSE(checked);
    expect_error(checked.error(), "core_metadata_mismatch",
                 "Ответ updater расходится с подписанным descriptor");
  }
}

}  // namespace
}  // namespace vorlane_desktop::core_updates::testing
