#include <gtest/gtest.h>

#include <cstdlib>

#include "sign_fixture.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "vorlane_updater/minisign_key.hpp"
#include "vorlane_updater/minisign_sign.hpp"
#include "vorlane_updater/minisign_signature.hpp"
#include "vorlane_updater/minisign_verify.hpp"

namespace vorlane_sign {
namespace {

using testing::read_text;
using testing::write_text;
namespace minisign_ns = vorlane_updater::minisign;

struct MinisignFiles {
  vorlane_testing::TestFolder folder;
  minisign_ns::SecretKey key = minisign_ns::generate_key();
  std::filesystem::path key_file = folder / "release.key";
  std::filesystem::path artifact = folder / "Vorlane-1.1.0-linux-x86_64.tar.gz";

  MinisignFiles() {
    write_text(key_file, minisign_ns::secret_key_file(key));
    write_text(artifact, std::string(100'000, 'r'));
  }
  [[nodiscard]] minisign_ns::Signature signature() const {
    return minisign_ns::parse_signature_file(read_text(artifact.string() + ".minisig")).value();
  }
};

// The tool's signature verifies under the key's public half, with the
// trusted comment it was given or minisign's own default.
TEST(MinisignCommandTest, SignsAnArtefactInMinisignsForm) {
  MinisignFiles files;
  ASSERT_TRUE(run({"minisign", "--key", files.key_file.string(), "--trusted-comment",
                   "Vorlane 1.1.0", files.artifact.string()}));
  const auto verified = minisign_ns::verify_file(files.key.public_key(), files.signature(),
                                                 files.artifact, kMaxArtifactBytes);
  EXPECT_EQ(verified.value(), "Vorlane 1.1.0");
  ASSERT_TRUE(run({"minisign", "--key", files.key_file.string(), files.artifact.string()}));
  const auto comment = files.signature().trusted_comment;
  EXPECT_TRUE(comment.starts_with("timestamp:")) << comment;
  EXPECT_TRUE(comment.ends_with("\tfile:Vorlane-1.1.0-linux-x86_64.tar.gz\thashed")) << comment;
  EXPECT_TRUE(minisign_ns::verify_file(files.key.public_key(), files.signature(), files.artifact,
                                       kMaxArtifactBytes));
}

TEST(MinisignCommandTest, RefusesKeysItCannotUseAndMalformedCommandLines) {
  MinisignFiles files;
  write_text(files.folder / "not-a-key", "ed25519-seed:AAAA\n");
  EXPECT_EQ(
      run({"minisign", "--key", (files.folder / "not-a-key").string(), files.artifact.string()})
          .error()
          .code,
      "sign_key_invalid");
  EXPECT_EQ(run({"minisign", files.artifact.string()}).error().code, "sign_usage");
  EXPECT_EQ(run({"minisign", "--key", files.key_file.string(), "--trusted-comment", "a",
                 "--trusted-comment", "b", files.artifact.string()})
                .error()
                .code,
            "sign_usage");
  EXPECT_EQ(run({"minisign", "--key", files.key_file.string(), (files.folder / "missing").string()})
                .error()
                .code,
            "file_not_found");
  EXPECT_FALSE(std::filesystem::exists(files.folder / "missing.minisig"));
}

}  // namespace
}  // namespace vorlane_sign
