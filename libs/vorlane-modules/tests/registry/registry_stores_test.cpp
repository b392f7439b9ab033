/*
 * Checks the two stores that keep signed bytes: a single catalog, which a later save replaces, and
 * trust documents, which are kept by revision and not replaced. Saving several trust documents is
 * one step, so a bad document keeps the others in the same call from being stored. Direct SQL
 * confirms the table layout and the column types.
 */
#include <gtest/gtest.h>

#include "registry_fixture.hpp"

namespace vorlane_modules::registry::testing {
namespace {

using RegistryStoresTest = RegistryTest;

// The revision is pasted in as raw JSON, so a test can choose any number. The mark fills the
// 64-byte signature and tells apart two documents of the same revision.
SignedTrustDocument trust(const std::string& revision, std::uint8_t mark) {
  return {R"({"revision":)" + revision + R"(,"keys":{},"revoked_keys":[]})",
          std::vector<std::uint8_t>(64, mark)};
}

TEST_F(RegistryStoresTest, TheCatalogTableComesWithItsFirstUse) {
  ASSERT_TRUE(registry().inventory_revision());
  EXPECT_EQ(side_int("SELECT count(*) FROM sqlite_master WHERE name='module_catalog'"), 0);
  // Even a read creates the table, and an empty table counts as no catalog, not as an error.
  EXPECT_EQ(registry().catalog_bytes(), std::optional<StoredCatalog>());
  EXPECT_EQ(side_text("SELECT sql FROM sqlite_master WHERE name='module_catalog'"),
            "CREATE TABLE module_catalog(singleton INTEGER PRIMARY KEY CHECK(singleton=1),"
            "bytes BLOB NOT NULL,signature BLOB NOT NULL)");
  // The explicit length of 16 covers 14 characters of JSON, a NUL byte and an x; without it the
  // string would end at the NUL. The second save replaces this row, and its empty signature must
  // still be stored as a blob.
  ASSERT_TRUE(registry().save_catalog(std::string("{\"revision\":1}\0x", 16), "sig-1"));
  ASSERT_TRUE(registry().save_catalog("{\"revision\":2}", ""));
  EXPECT_EQ(registry().catalog_bytes(),
            std::optional<StoredCatalog>(StoredCatalog{"{\"revision\":2}", ""}));
  EXPECT_EQ(side_int("SELECT count(*) FROM module_catalog"), 1);
  EXPECT_EQ(side_text("SELECT typeof(signature) FROM module_catalog"), "blob");
}

TEST_F(RegistryStoresTest, SavingTrustOnceStoredStaysAsItWas) {
  // Revision 2 occurs twice in one call and the first copy, mark 1, stays. In the next call
  // revision 1 is already stored, so mark 4 is dropped while revision 3 is added. Reading returns
  // ascending revisions, whatever the order of saving.
  ASSERT_TRUE(registry().save_trust({trust("2", 1), trust("1", 2), trust("2", 3)}));
  ASSERT_TRUE(registry().save_trust({trust("1", 4), trust("3", 5)}));
  EXPECT_EQ(registry().trust_documents(),
            (std::vector<SignedTrustDocument>{trust("1", 2), trust("2", 1), trust("3", 5)}));
  EXPECT_EQ(side_text("SELECT typeof(bytes)||typeof(signature) FROM module_trust_documents "
                      "WHERE revision=3"),
            "blobblob");
}

TEST_F(RegistryStoresTest, AnUnreadableDocumentFailsTheWholeCall) {
  ASSERT_TRUE(registry().save_trust({trust("1", 1)}));
  struct Case {
    std::string bytes;
    const char* code;
    const char* message;
  };
  // 2^64 does not fit an unsigned 64-bit number and so counts as unreadable data, while 2^63 can
  // be read but is too large for the signed column.
  const Case cases[] = {
      {"not json", "invalid_data", kInvalidData},
      {R"({"keys":{}})", "invalid_data", kInvalidData},
      {R"({"revision":-1})", "invalid_data", kInvalidData},
      {R"({"revision":"5"})", "invalid_data", kInvalidData},
      {R"({"revision":18446744073709551616})", "invalid_data", kInvalidData},
      {R"({"revision":9223372036854775808})", "module_integer_overflow",
       "Число выходит за диапазон registry"},
  };
  for (const auto& c : cases) {
    // The good document comes first on purpose: if the call stored documents one by one, revision
    // 7 would remain after the failure.
    expect_error(registry().save_trust({trust("7", 7), {c.bytes, {1, 2}}}), c.code, c.message);
    EXPECT_EQ(registry().trust_documents(), std::vector<SignedTrustDocument>{trust("1", 1)})
        << c.bytes;
  }
  // The largest revision that fits is stored.
  ASSERT_TRUE(registry().save_trust({trust("9223372036854775807", 9)}));
  EXPECT_EQ(registry().trust_documents()->size(), 2u);
}

}  // namespace
}  // namespace vorlane_modules::registry::testing
