/*
 * Checks the content rules for a correctly signed catalog: the reference of an entry against its
 * manifest, the archive's digest and size, the release address, and the limits on the document as
 * a whole. Each table row builds a catalog text, verify signs exactly that text, and
 * expect_refusal compares the outcome with the row, an empty code meaning acceptance. Since the
 * signature fits and no previous catalog is given, a refusal comes from the content. The last test
 * reads the fields of an accepted catalog.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_fixture.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_modules/catalog/verified_module_catalog.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_modules::catalog {
namespace {

using namespace testing;
using vorlane_testing::expect_refusal;

// This code and message cover mismatched references, manifest versions, digests and archive sizes
// alike, so the row name is what tells failures apart.
constexpr std::string_view kEntryInvalid = "module_catalog_entry_invalid";
constexpr std::string_view kEntryMessage = "Некорректная ссылка релиза в каталоге";
constexpr std::string_view kUrlInvalid = "module_catalog_url_invalid";
constexpr std::string_view kNotUrl = "Некорректный адрес релиза";
constexpr std::string_view kUrlRule = "Релиз должен иметь публичный HTTPS-адрес без credentials";

// Signs whatever text it is given, malformed JSON included, and builds a new trust store on each
// call, so rows cannot affect one another.
auto verify(const std::string& catalog) {
  return verify_catalog_with_policy(catalog, signature_of(catalog), catalog_store(), {});
}

// Starts from the default entry, which the first row of the table shows to be valid, so a refusal
// is due to the change.
EntryText entry_with(const std::function<void(EntryText&)>& change) {
  EntryText entry;
  change(entry);
  return entry;
}

struct EntryCase {
  std::string_view name;
  std::function<void(EntryText&)> change;
  std::string_view code;  // empty: accepted
  std::string_view message;
};

TEST(VerifyCatalog, EachEntryRuleOnBothSides) {
  // Limits are tested in pairs, the last accepted value beside the first refused one. The largest
  // archive is 268435456 = 256 * 1024 * 1024 bytes, and 268435457 is refused. Digests must have
  // exactly 64 characters from 0-9 and lower-case a-f.
  const std::vector<EntryCase> cases = {
      {"valid entry", [](EntryText&) {}, "", ""},
      {"id differs", [](EntryText& e) { e.id = "ru.brindlow.other"; }, kEntryInvalid,
       kEntryMessage},
      {"another id in both", [](EntryText& e) { e.id = e.manifest_id = "ru.brindlow.other"; }, "",
       ""},
      {"build part only in manifest",
       [](EntryText& e) {
         // Semantic versioning ignores build parts when it orders versions, but the reference has
         // to match the manifest with its build part: 1.2.0 does not stand for 1.2.0+build.
         e.ref_version = "1.2.0";
         e.manifest_version_text = "1.2.0+build";
       },
       kEntryInvalid, kEntryMessage},
      {"same build part",
       [](EntryText& e) { e.ref_version = e.manifest_version_text = "1.2.0+build"; }, "", ""},
      {"pre-release differs",
       [](EntryText& e) {
         // A pre-release is a version of its own that sorts below 1.2.0, so the two sides name
         // different releases.
         e.ref_version = "1.2.0-rc.1";
         e.manifest_version_text = "1.2.0";
       },
       kEntryInvalid, kEntryMessage},
      {"target differs", [](EntryText& e) { e.ref_target = "linux-x86_64"; }, kEntryInvalid,
       kEntryMessage},
      {"manifest version 2", [](EntryText& e) { e.manifest_version = "2"; }, kEntryInvalid,
       kEntryMessage},
      {"manifest version 0", [](EntryText& e) { e.manifest_version = "0"; }, kEntryInvalid,
       kEntryMessage},
      {"digest of 63", [](EntryText& e) { e.archive_sha256.pop_back(); }, kEntryInvalid,
       kEntryMessage},
      {"digest of 65", [](EntryText& e) { e.archive_sha256 += "a"; }, kEntryInvalid, kEntryMessage},
      {"digest upper case", [](EntryText& e) { e.archive_sha256[10] = 'A'; }, kEntryInvalid,
       kEntryMessage},
      {"digest letter g", [](EntryText& e) { e.archive_sha256[0] = 'g'; }, kEntryInvalid,
       kEntryMessage},
      {"digest all digits and a-f",
       [](EntryText& e) { e.archive_sha256 = std::string(32, '9') + std::string(32, 'f'); }, "",
       ""},
      {"archive 0 bytes", [](EntryText& e) { e.archive_bytes = "0"; }, kEntryInvalid,
       kEntryMessage},
      {"archive 1 byte", [](EntryText& e) { e.archive_bytes = "1"; }, "", ""},
      {"archive at the package limit", [](EntryText& e) { e.archive_bytes = "268435456"; }, "", ""},
      {"archive one above", [](EntryText& e) { e.archive_bytes = "268435457"; }, kEntryInvalid,
       kEntryMessage},
      {"url not a url", [](EntryText& e) { e.url = "not a url"; }, kUrlInvalid, kNotUrl},
      {"url relative", [](EntryText& e) { e.url = "/reader.vlmod"; }, kUrlInvalid, kNotUrl},
      {"url plain http", [](EntryText& e) { e.url = "http://modules.example/a"; }, kUrlInvalid,
       kUrlRule},
      {"url user name", [](EntryText& e) { e.url = "https://me@modules.example/a"; }, kUrlInvalid,
       kUrlRule},
      {"url password", [](EntryText& e) { e.url = "https://:pw@modules.example/a"; }, kUrlInvalid,
       kUrlRule},
      {"url fragment", [](EntryText& e) { e.url = "https://modules.example/a#part"; }, kUrlInvalid,
       kUrlRule},
      {"url empty fragment", [](EntryText& e) { e.url = "https://modules.example/a#"; },
       kUrlInvalid, kUrlRule},
      {"url upper-case scheme, port, query",
       [](EntryText& e) { e.url = "HTTPS://modules.example:8443/a?v=1"; }, "", ""},
  };
  for (const auto& row : cases) {
    // Revision 1 with a single entry satisfies the document rules, which leaves the entry rules to
    // decide.
    const auto catalog = catalog_text(1, {entry_with(row.change)});
    expect_refusal(verify(catalog), row.code, row.message, row.name);
  }
}

struct DocumentCase {
  std::string_view name;
  // A function and not a finished text, so that the large catalogs are built when their row runs
  // and are not all held at once.
  std::function<std::string()> catalog;
  std::string_view code;
  std::string_view message;
};

// Pads an empty revision 1 catalog with spaces. JSON allows whitespace after the value, so the
// text stays valid and only its size changes. The size must not be below the length of the
// catalog, or resize would cut it.
std::string padded_to(std::size_t size) {
  auto text = catalog_text(1);
  text.resize(size, ' ');
  return text;
}

TEST(VerifyCatalog, DocumentRulesOnBothSides) {
  constexpr std::string_view kInvalid = "module_catalog_invalid";
  constexpr std::string_view kInvalidMessage = "Недопустимая ревизия или число релизов";
  // The byte limit is 8 * 1024 * 1024 = 8388608. The rows with 4096 and 4097 entries must stay
  // below it to test the entry count, which leaves about 2048 bytes per entry; a fixture manifest
  // that grew past that would turn them into size refusals.
  const std::vector<DocumentCase> cases = {
      {"revision 0", [] { return catalog_text(0); }, kInvalid, kInvalidMessage},
      {"revision 1, no entries", [] { return catalog_text(1); }, "", ""},
      {"4096 entries", [] { return catalog_text(1, many_entries(4096)); }, "", ""},
      {"4097 entries", [] { return catalog_text(1, many_entries(4097)); }, kInvalid,
       kInvalidMessage},
      {"exactly 8 MiB", [] { return padded_to(8'388'608); }, "", ""},
      {"8 MiB and one byte", [] { return padded_to(8'388'609); }, "module_catalog_oversize",
       "Каталог модулей слишком велик"},
      {"same release twice",
       [] {
         // The two entries are equal down to the hash: an exact repeat is refused just like two
         // hashes for one release.
         return catalog_text(1, {EntryText{}, EntryText{}});
       },
       "module_version_conflict", "Релиз повторяется в каталоге"},
      {"same release for two targets",
       [] {
         // The target is part of a release's identity, so one version may be listed once for each
         // target, even with equal hashes.
         return catalog_text(1, {EntryText::of("1.4.0", "any"), EntryText::of("1.4.0", "linux")});
       },
       "", ""},
      {"repeated key", [] { return std::string(R"({"revision":1,"revision":2,"entries":[]})"); },
       "module_json_invalid", "Некорректный JSON или повторяющийся ключ"},
      {"entries missing", [] { return std::string(R"({"revision":1})"); }, "module_json_invalid",
       "JSON не соответствует контракту"},
      {"unknown member ignored", [] { return std::string(R"({"revision":1,"entries":[],"x":0})"); },
       "", ""},
  };
  for (const auto& row : cases)
    expect_refusal(verify(row.catalog()), row.code, row.message, row.name);
}

TEST(VerifyCatalog, AcceptedCatalogCarriesItsDigestAndEntries) {
  const auto catalog = catalog_text(7, {EntryText::of("1.4.0"), EntryText::of("2.0.0")});
  auto verified = verify(catalog);
  ASSERT_TRUE(verified) << verified.error();
  // The digest covers the catalog text exactly as it was signed, whitespace included, and not a
  // re-serialised form.
  EXPECT_EQ(verified->sha256, vorlane_model::crypto::sha256_hex(catalog));
  EXPECT_EQ(verified->snapshot.revision, 7u);
  // Must be an ASSERT, since entries[1] below would be out of range in a shorter list.
  ASSERT_EQ(verified->snapshot.entries.size(), 2u);
  EXPECT_EQ(verified->snapshot.entries[1].module_ref.version.text(), "2.0.0");
  EXPECT_EQ(verified->snapshot.entries[0].url, "https://modules.example/reader.vlmod");
  // The next verification needs both values: the revision to notice a rollback, and the digest to
  // notice other bytes under the same revision.
  EXPECT_EQ(verified->as_previous().revision, 7u);
  EXPECT_EQ(verified->as_previous().sha256, verified->sha256);
}

}  // namespace
}  // namespace vorlane_modules::catalog
