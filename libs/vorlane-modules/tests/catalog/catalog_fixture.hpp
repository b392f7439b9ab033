#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../trust/trust_fixture.hpp"
#include "manifest_text.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace vorlane_modules::catalog::testing {

// One catalog entry as the raw JSON texts of the parts acceptance compares,
// so that a test can make the reference and the manifest disagree.
struct EntryText {
  std::string id = "ru.brindlow.reader";
  std::string manifest_id = "ru.brindlow.reader";
  std::string ref_version = "1.4.0";
  std::string manifest_version_text = "1.4.0";
  std::string ref_target = "any";
  std::string manifest_target = "any";
  std::string manifest_version = "1";
  std::string archive_sha256 = std::string(64, 'a');
  std::string archive_bytes = "100";
  std::string url = "https://modules.example/reader.vlmod";

  [[nodiscard]] std::string text() const {
    auto manifest = vorlane_module_contracts::testing::ManifestText::minimal_ui()
                        .set("manifest_version", manifest_version)
                        .set("module_id", "\"" + manifest_id + "\"")
                        .set("version", "\"" + manifest_version_text + "\"")
                        .set("target", "\"" + manifest_target + "\"")
                        .text();
    return R"({"module_ref":{"id":")" + id + R"(","version":")" + ref_version + R"(","target":")" +
           ref_target + R"(","archive_sha256":")" + archive_sha256 + R"("},"manifest":)" +
           manifest + R"(,"archive_bytes":)" + archive_bytes + R"(,"url":")" + url + "\"}";
  }
  // The same module at `version` for `target`, in reference and manifest.
  [[nodiscard]] static EntryText of(std::string version, std::string target = "any") {
    EntryText entry;
    entry.ref_version = entry.manifest_version_text = std::move(version);
    entry.ref_target = entry.manifest_target = std::move(target);
    return entry;
  }
};

inline std::string catalog_text(std::uint64_t revision,
                                const std::vector<EntryText>& entries = {}) {
  std::string out = R"({"revision":)" + std::to_string(revision) + R"(,"entries":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i].text();
  return out + "]}";
}

// `count` distinct entries (versions 1.0.0, 1.0.1, ...).
inline std::vector<EntryText> many_entries(std::size_t count) {
  std::vector<EntryText> entries;
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back(EntryText::of("1.0." + std::to_string(i)));
  return entries;
}

// The catalog's signature file by the test release key listed as "release".
inline std::string signature_of(std::string_view catalog, std::string_view key_id = "release") {
  return vorlane_modules_testing::release_key().signature_file(key_id, trust::kCatalogTag, catalog);
}

// A production store whose trust document lists the test release key as
// "release", the second test key as the validation key "validation", and
// revokes "revoked" (also listed, signed by the release key).
inline trust::TrustStore catalog_store() {
  using vorlane_modules_testing::release_entry;
  auto store = trust::testing::new_store();
  auto document = trust::testing::document(
      1,
      {{"release", release_entry(vorlane_modules_testing::release_key())},
       {"validation", release_entry(vorlane_modules_testing::second_release_key(), true)},
       {"revoked", release_entry(vorlane_modules_testing::release_key())}},
      {"revoked"});
  if (!trust::testing::apply(store, document)) std::abort();
  return store;
}

}  // namespace vorlane_modules::catalog::testing
