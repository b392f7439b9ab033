/*
 * Tests how key files, trust documents and the trust folder are made. Each test starts from the
 * folder that `SignTest::SetUp` has already filled with `init_trust`, so calls to `init_trust`
 * here repeat it, finish a partial folder or meet a changed one. Refusals are checked twice over:
 * by error code, and by what is left on disk.
 */
#include <sys/stat.h>

#include "sign_fixture.hpp"

namespace vorlane_sign {
namespace {

using testing::expect_refused;
using testing::read_text;
using testing::SignTest;
using testing::write_text;

// Gives the permission bits without the file type. A failed `stat` gives 0, which matches none of
// the modes expected here, so a missing file fails the comparison.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST_F(SignTest, KeygenKeepsTheSecretPrivateAndNeverReplacesAKey) {
  const auto stem = folder_ / "other";
  ASSERT_TRUE(run({"keygen", stem.string()}));
  EXPECT_EQ(mode_of(secret_key_path(stem)), 0600u);
  auto secret = read_secret_key(secret_key_path(stem));
  ASSERT_TRUE(secret) << secret.error();
  // The public file must hold the key that belongs to the secret one, not merely a well-formed
  // key.
  EXPECT_EQ(*read_public_key(public_key_path(stem)), secret->public_key_base64());

  const auto before = read_text(secret_key_path(stem));
  expect_refused(run({"keygen", stem.string()}), "sign_file_exists");
  // The error code alone would not show that the secret key file was left untouched.
  EXPECT_EQ(read_text(secret_key_path(stem)), before);
}

// A later revision that adds a key, a validation key and revocations
// applies on top of the first, as start-up's replay would apply it.
TEST_F(SignTest, TrustDocumentAppliesAfterTheFirst) {
  ASSERT_TRUE(run({"keygen", (folder_ / "second").string()}));
  const auto document = folder_ / "trust-2.json";
  const std::string revoked(64, 'e');
  // `check1` reuses the public key of `release1` under another id and as a validation key, while
  // `release1` itself is revoked by id.
  auto made = run({"trust", "--root-key", root_key().string(), "--revision", "2", "--release",
                   "release2=" + (folder_ / "second.pub").string(), "--validation",
                   "check1=" + (trust_folder() / "release1.pub").string(), "--revoke-key",
                   "release1", "--revoke-artifact", revoked, document.string()});
  ASSERT_TRUE(made) << made.error();

  // This store already holds revision 1, so the new document is applied as its successor.
  auto store = this->store();
  auto signature =
      vorlane_model::encoding::base64_decode(*read_line_file(signature_path(document)));
  ASSERT_TRUE(signature);
  auto applied = store.apply_document(read_text(document), *signature);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(store.revision(), 2u);
  // `release2` and `check1` make two. `release1`, known from revision 1, no longer counts among
  // the keys.
  EXPECT_EQ(store.keys().size(), 2u);
  EXPECT_TRUE(store.keys().at("check1").validation);
  EXPECT_TRUE(store.revoked_keys().contains("release1"));
  EXPECT_EQ(store.check_artifact(revoked).error().code, "module_artifact_revoked");
}

// What the store would refuse is refused before anything is written.
TEST_F(SignTest, TrustRefusesWhatTheStoreWouldRefuse) {
  const auto release = "release1=" + (trust_folder() / "release1.pub").string();
  const auto root = root_key().string();
  write_text(folder_ / "junk.pub", "not a key\n");
  // The rows mix three kinds of refusal: values the store would reject, such as revision 0 or a
  // digest in upper case (64 times `e` is accepted above, `E` is not), files that hold no suitable
  // key, and malformed options, such as `=x` with an empty id.
  const struct {
    std::vector<std::string> options;
    const char* code;
  } rows[] = {
      {{"--root-key", root, "--revision", "0", "--release", release}, "trust_revision_stale"},
      {{"--root-key", root, "--revision", "2", "--revoke-artifact", std::string(64, 'E')},
       "trust_document_invalid"},
      {{"--root-key", root, "--revision", "2", "--release",
        "bad=" + (folder_ / "junk.pub").string()},
       "sign_key_invalid"},
      {{"--root-key", (trust_folder() / "root.pub").string(), "--revision", "2"},
       "sign_key_invalid"},
      {{"--revision", "2"}, "sign_usage"},
      {{"--root-key", root, "--revision", "two"}, "sign_usage"},
      {{"--root-key", root, "--revision", "2", "--release", "=x"}, "sign_usage"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> arguments{"trust"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    // The output path is the positional argument and goes last. The rows share it, so a file left
    // behind by one row also fails the rows after it.
    arguments.push_back((folder_ / "out.json").string());
    expect_refused(run(arguments), row.code);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.json")) << row.code;
  }
}

TEST_F(SignTest, InitTrustFillsAnEmptyFolderOnce) {
  EXPECT_EQ(mode_of(trust_folder()), 0700u);
  EXPECT_EQ(mode_of(root_key()), 0600u);
  EXPECT_EQ(mode_of(release_key()), 0600u);
  const auto header = folder_ / "settings/build_settings.hpp";
  const auto text = read_text(header);
  // The header must carry the public root key as a string literal, the same text as in `root.pub`.
  EXPECT_NE(text.find("kRootKey[] = \"" + *read_line_file(trust_folder() / "root.pub") + "\""),
            std::string::npos);
  const auto before = read_text(release_key());
  // Equal text would not reveal a rewrite, but a changed time would. Build tools that go by file
  // times would then recompile whatever includes the header.
  const auto header_time = std::filesystem::last_write_time(header);

  ASSERT_TRUE(init_trust(trust_folder(), header));
  EXPECT_EQ(read_text(release_key()), before);
  EXPECT_EQ(read_text(header), text);
  EXPECT_EQ(std::filesystem::last_write_time(header), header_time);
}

// A run stopped after the root key was made is finished with that key.
TEST_F(SignTest, InitTrustFinishesAnInterruptedFolder) {
  const auto folder = folder_ / "interrupted";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(run({"keygen", (folder / "root").string()}));
  // Leaves the secret key alone in the folder, so `init_trust` has to derive the public half from
  // it instead of making a new pair.
  std::filesystem::remove(folder / "root.pub");
  const auto root = read_text(folder / "root.key");
  auto done = init_trust(folder, folder_ / "interrupted.hpp");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_text(folder / "root.key"), root);
  // The signature of the first trust document shows that the run went on past the keys.
  EXPECT_TRUE(std::filesystem::exists(folder / "trust-1.json.sig"));
}

// A document that another root signed never reaches the build settings.
TEST_F(SignTest, InitTrustRefusesADocumentOfAnotherRoot) {
  ASSERT_TRUE(run({"keygen", (folder_ / "stranger").string()}));
  const auto document = trust_folder() / "trust-1.json";
  // Overwrites the folder's document and signature with ones that list the same release key and
  // revision. Only the signing root differs, so the refusal can come from nothing else.
  ASSERT_TRUE(run({"trust", "--root-key", (folder_ / "stranger.key").string(), "--revision", "1",
                   "--release", "release1=" + (trust_folder() / "release1.pub").string(),
                   document.string()}));
  expect_refused(init_trust(trust_folder(), folder_ / "again.hpp"), "trust_signature_invalid");
  // A fresh header path is used because `SetUp` has already written the usual one.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "again.hpp"));
}

}  // namespace
}  // namespace vorlane_sign
