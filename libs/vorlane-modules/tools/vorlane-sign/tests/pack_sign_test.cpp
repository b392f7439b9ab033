/*
 * Runs the `pack` and `sign` commands in-process through `run` and hands the files they write to
 * the package, catalog and trust store verifiers, so signer and reader are tested against each
 * other. `PackTest` keeps one output path that `pack_with` writes and `verify` reads, so each
 * check concerns the latest successful pack. `BuildPackageTest` instead uses a package made during
 * the build and the trust compiled into the program. The last test starts the real executable,
 * since exit status and standard error exist only there.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "sign_fixture.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_modules/catalog/verified_module_catalog.hpp"
#include "vorlane_modules/package/verify_package.hpp"
#include "vorlane_modules/trust/built_in_trust.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"

// POSIX leaves this declaration to the program; `run_program` passes it on so that the child
// inherits the environment.
extern char** environ;

namespace vorlane_sign {
namespace {

using testing::expect_refused;
using testing::read_text;
using testing::SignTest;
using testing::write_text;
using vorlane_model::error::Result;

// The build has to define this macro as the fixture folder's path. The tests only read from it;
// changed inputs are written to `folder_`.
const std::filesystem::path kFixture = VORLANE_SIGN_FIXTURE;

class PackTest : public SignTest {
 protected:
  // The defaults let a test replace just the manifest or the payload. The output is `out()` each
  // time, so packing has to accept a file that an earlier call left there.
  Result<void> pack_with(const std::filesystem::path& key, const std::string& key_id,
                         const std::filesystem::path& manifest = kFixture / "module.json",
                         const std::filesystem::path& payload = kFixture / "payload") {
    return run({"pack", "--key", key.string(), "--key-id", key_id, "--manifest", manifest.string(),
                "--payload", payload.string(), out().string()});
  }
  [[nodiscard]] std::filesystem::path out() const { return folder_ / "reader.vlmod"; }
  // Builds the store anew from the trust folder on each call, so no trust state carries over
  // between verifications.
  [[nodiscard]] Result<vorlane_modules::package::VerifiedPackage> verify() const {
    return vorlane_modules::package::verify_package(out(), store(), testing::capabilities());
  }
};

TEST_F(PackTest, PackedPackageVerifies) {
  auto packed = pack_with(release_key(), "release1");
  ASSERT_TRUE(packed) << packed.error();
  auto verified = verify();
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(verified->signer, "release1");
  // The size is asserted first because the indexing below would be out of range on a shorter list.
  // The paths carry a `payload/` prefix and come in ascending order.
  ASSERT_EQ(verified->manifest.files.size(), 2u);
  EXPECT_EQ(verified->manifest.files[0].path, "payload/panel.js");
  EXPECT_EQ(verified->manifest.files[1].path, "payload/styles/panel.css");
  EXPECT_EQ(verified->module_ref.id.str(), "ru.brindlow.reader");
}

// A key the trust document does not list, or another key under its id.
TEST_F(PackTest, PackageOfAWrongKeyIsRefused) {
  ASSERT_TRUE(run({"keygen", (folder_ / "stranger").string()}));
  // In the first row the id is listed, so the lookup succeeds and the signature check fails. In
  // the second the id itself is missing from the trust document. The third shows that the root key
  // cannot stand in for a release key.
  const struct {
    std::filesystem::path key;
    const char* key_id;
    const char* code;
  } rows[] = {
      {folder_ / "stranger.key", "release1", "module_signature_invalid"},
      {folder_ / "stranger.key", "stranger", "module_key_unknown"},
      {root_key(), "release1", "module_signature_invalid"},
  };
  for (const auto& row : rows) {
    // Packing does not consult the trust document, so it succeeds with any of these keys. It is
    // asserted because after a failed pack `verify` would read the previous row's package.
    ASSERT_TRUE(pack_with(row.key, row.key_id));
    auto verified = verify();
    ASSERT_FALSE(verified) << row.code;
    EXPECT_EQ(verified.error().code, row.code);
  }
}

TEST_F(PackTest, RefusesWhatNoPackageMayHold) {
  const auto payload = folder_ / "payload";
  write_text(payload / "panel.js", "x");
  // The link points to a regular file in the same folder, so it is refused for being a link and
  // not for dangling or leaving the payload. `write_text` has to come first, as it creates the
  // folder.
  std::filesystem::create_symlink("panel.js", payload / "link.js");
  expect_refused(pack_with(release_key(), "release1", kFixture / "module.json", payload),
                 "sign_payload_invalid");

  const auto worker = folder_ / "worker.json";
  auto manifest = read_text(kFixture / "module.json");
  // Replaces the four characters of `"ui"`, quotes included, at their first occurrence. If the
  // fixture manifest stops containing them, `find` gives `npos` and `replace` throws
  // `std::out_of_range`.
  manifest.replace(manifest.find("\"ui\""), 4, "\"worker\"");
  write_text(worker, manifest);
  expect_refused(pack_with(release_key(), "release1", worker), "module_executable_invalid");

  const auto repeated = folder_ / "repeated.json";
  // Both values agree, so the repeated key alone has to be enough for a refusal.
  write_text(repeated, R"({"manifest_version":1,"manifest_version":1})");
  expect_refused(pack_with(release_key(), "release1", repeated), "module_json_invalid");
  // Covers all three refusals above, since each of them would have written to this same path.
  EXPECT_FALSE(std::filesystem::exists(out()));
}

// Builds a catalog with one entry. The fixture manifest is spliced in as raw JSON, so that file
// must hold one complete value. The digest is just 64 hex digits, the length of a SHA-256, and
// belongs to no real archive.
std::string catalog_text() {
  auto manifest = read_text(kFixture / "module.json");
  return R"({"revision":1,"entries":[{"module_ref":{"id":"ru.brindlow.reader","version":"1.4.0",)"
         R"("target":"any","archive_sha256":")" +
         std::string(64, 'a') + R"("},"manifest":)" + manifest +
         R"(,"archive_bytes":100,"url":"https://modules.example/reader.vlmod"}]})";
}

// The key id stays `release1` whatever key is passed, so a call with the root key gives a listed
// id with the wrong signature.
Result<void> sign_with(const std::string& kind, const std::filesystem::path& key,
                       const std::filesystem::path& file) {
  return run(
      {"sign", "--kind", kind, "--key", key.string(), "--key-id", "release1", file.string()});
}

TEST_F(SignTest, SignedCatalogVerifies) {
  const auto catalog = folder_ / "catalog.json";
  write_text(catalog, catalog_text());
  ASSERT_TRUE(sign_with("catalog", release_key(), catalog));
  auto verified = vorlane_modules::catalog::verify_catalog_with_policy(
      read_text(catalog), read_text(signature_path(catalog)), store(), std::nullopt);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(verified->snapshot.entries.size(), 1u);

  // Signing again replaces the earlier signature file, unlike `keygen`, which refuses an existing
  // key. Were the old signature left in place, the verification below would still succeed.
  ASSERT_TRUE(sign_with("catalog", root_key(), catalog));
  auto refused = vorlane_modules::catalog::verify_catalog_with_policy(
      read_text(catalog), read_text(signature_path(catalog)), store(), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "module_signature_invalid");
}

// Each kind signs under its own tag and no other.
TEST_F(SignTest, EachKindSignsUnderItsOwnTag) {
  const auto catalog = folder_ / "catalog.json";
  const auto descriptor = folder_ / "core.json";
  write_text(catalog, catalog_text());
  write_text(descriptor, R"({"descriptor_version":1,"kind":"core"})");
  ASSERT_TRUE(sign_with("catalog", release_key(), catalog));
  ASSERT_TRUE(sign_with("core", release_key(), descriptor));
  // `this->` is needed because the local variable hides the method of the same name within its own
  // initializer.
  const auto store = this->store();
  namespace tags = vorlane_modules::trust;
  for (const auto& [file, tag] :
       {std::pair{catalog, tags::kCatalogTag}, std::pair{descriptor, tags::kCoreTag}}) {
    const auto bytes = read_text(file);
    const auto signature = read_text(signature_path(file));
    // Two files under three tags give six checks, of which two succeed. Neither file is signed
    // under `kModuleTag`, so that tag must fail for both.
    for (const auto other : {tags::kModuleTag, tags::kCatalogTag, tags::kCoreTag}) {
      auto signer = store.verify_release(other, bytes, signature);
      EXPECT_EQ(static_cast<bool>(signer), other == tag) << file << " under " << other.data();
    }
  }
}

TEST_F(SignTest, SignRefusesWhatReadersWouldNotTake) {
  const auto file = folder_ / "document.json";
  // Well-formed JSON but not a catalog, so `sign` has to check the document's shape for its kind
  // as well as its syntax.
  write_text(file, R"({"revision":1})");
  expect_refused(sign_with("catalog", release_key(), file), "module_json_invalid");
  write_text(file, R"({"kind":"core","kind":"core"})");
  expect_refused(sign_with("core", release_key(), file), "module_json_invalid");
  // One byte more than 1 MiB (1,048,576). Spaces alone are no JSON document either, so the
  // expected code also fixes the order: size before parsing.
  write_text(file, std::string(1'048'577, ' '));
  expect_refused(sign_with("core", release_key(), file), "sign_input_oversize");
  // The file is still oversize here, so `sign_usage` shows that the kind is judged before the
  // file's size.
  expect_refused(sign_with("module", release_key(), file), "sign_usage");
  EXPECT_FALSE(std::filesystem::exists(signature_path(file)));
}

// The package the build signs through vorlane_add_module_package verifies
// under the trust material the program carries.
TEST(BuildPackageTest, VerifiesUnderTheBuiltInTrust) {
  const auto& built_in = vorlane_modules::trust::built_in_trust();
  auto root = vorlane_model::encoding::base64_decode(built_in.root_key);
  auto document = vorlane_model::encoding::base64_decode(built_in.document);
  auto signature = vorlane_model::encoding::base64_decode(built_in.signature);
  // All three must have decoded before they are dereferenced below.
  ASSERT_TRUE(root && document && signature);
  auto store = vorlane_modules::trust::TrustStore::production(*root);
  ASSERT_TRUE(store);
  // The store starts with the root key alone; `release1` becomes known through this document, so
  // it must be applied before the package is verified.
  ASSERT_TRUE(store->apply_document(std::string(document->begin(), document->end()), *signature));
  auto verified = vorlane_modules::package::verify_package(VORLANE_SIGN_BUILD_PACKAGE, *store,
                                                           testing::capabilities());
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(verified->signer, "release1");
}

// The program's exit status and its one line on standard error.
struct Outcome {
  // Stays -1 when the child could not be started or was ended by a signal; a real exit status is 0
  // to 255.
  int status = -1;
  std::string error;
};

// Starts the program with standard error sent to `error_file`, waits for it to end and reads the
// file back.
Outcome run_program(const std::vector<std::string>& arguments,
                    const std::filesystem::path& error_file) {
  std::vector<std::string> words{VORLANE_SIGN_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers refer to the strings in `words`, so `words` must be complete before the loop
  // and stay unchanged until the spawn. The closing null marks the end of the list.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is standard error. `O_TRUNC` matters because a test reuses one file for several
  // runs, and a shorter message would otherwise keep the tail of the last.
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t child = 0;
  Outcome outcome;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // The file is read only after the child has ended, when its output is complete.
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.error = read_text(error_file);
  return outcome;
}

TEST_F(SignTest, ProgramReportsByExitStatus) {
  const auto errors = folder_ / "stderr.txt";
  EXPECT_EQ(run_program({"keygen", (folder_ / "new").string()}, errors).status, 0);
  // The same arguments as the run before: the key files now exist, so this one fails. Status 1
  // stands for a refused operation, 2 for a wrong command line.
  const auto failed = run_program({"keygen", (folder_ / "new").string()}, errors);
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.error.starts_with("vorlane-sign: sign_file_exists: ")) << failed.error;
  const auto usage = run_program({"sign", "--kind"}, errors);
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.error.starts_with("vorlane-sign: sign_usage: ")) << usage.error;
}

}  // namespace
}  // namespace vorlane_sign
