/*
 * Runs a real Updater against a loopback TLS server whose answers each test scripts by path. The
 * fixture signs an artefact with a fresh key, publishes it and its endpoint document, and gives
 * the updater the matching public key and test CA. Tests then swap one answer, or alter the
 * signature or file, and look at the error code and at what is left in the folder.
 */
#include "vorlane_updater/updater.hpp"

#include <gtest/gtest.h>

#include "release_archive.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "vorlane_updater/minisign_sign.hpp"

namespace vorlane_updater {
namespace {

using vorlane_http::testing::ScriptedAnswer;
using vorlane_http::testing::TestServer;
using vorlane_model::import::CancelToken;
namespace minisign_ns = minisign;

// A loopback TLS channel with an endpoint document for one signed artefact.
class UpdaterTest : public ::testing::Test {
 protected:
  // The order matters: the server needs the certificates, update_ needs the server's URL and the
  // signature, and the endpoint document is made from the finished update_.
  void SetUp() override {
    certificates_ = vorlane_http::testing::make_test_certificates().value();
    server_ = TestServer::start_tls(certificates_).value();
    const auto hash = [&] {
      // Hashing reads from disk, so the artefact is written out first. It stays in folder_, which
      // is why later folder listings expect exactly "artifact".
      testing::write_text(folder_ / "artifact", artifact_);
      return minisign_ns::hash_file(folder_ / "artifact", artifact_.size()).value();
    }();
    update_ = {"1.1.0", server_->url("/core/1.1.0.tar.gz"),
               vorlane_model::encoding::base64_encode(minisign_ns::signature_file(
                   minisign_ns::sign_hash(key_, hash, "Vorlane 1.1.0")))};
    server_->answer("/endpoint.json", {.body = endpoint_json(update_)});
    server_->answer("/core/1.1.0.tar.gz", {.body = artifact_});
  }

  [[nodiscard]] UpdaterSettings settings(
      std::chrono::milliseconds time_out = std::chrono::seconds(10)) const {
    return {vorlane_model::encoding::base64_encode(minisign_ns::public_key_file(key_.public_key())),
            *vorlane_model::url::parse(server_->url("/endpoint.json")), time_out,
            certificates_.ca_pem};
  }
  [[nodiscard]] Updater updater() const { return Updater::build(settings()).value(); }

  vorlane_testing::TestFolder folder_;
  vorlane_http::testing::TestCertificates certificates_;
  std::unique_ptr<TestServer> server_;
  minisign_ns::SecretKey key_ = minisign_ns::generate_key();
  // 300,000 filler bytes and the 7 of "release" make 300,007, the size that the download limits
  // below are set against.
  std::string artifact_ = std::string(300'000, 'p') + "release";
  EndpointUpdate update_;
  CancelToken cancel_;
};

TEST_F(UpdaterTest, ChecksDownloadsAndVerifiesOneRelease) {
  const auto updater = this->updater();
  const auto offered = updater.check(cancel_).value();
  ASSERT_TRUE(offered);
  EXPECT_EQ(*offered, update_);
  const auto file = folder_ / "downloaded.tar.gz";
  // The limit is inclusive: a file of exactly that many bytes is accepted, while the oversize test
  // allows one byte less and is refused.
  const auto downloaded = updater.download(*offered, file, artifact_.size(), cancel_).value();
  EXPECT_EQ(testing::read_text(file), artifact_);
  EXPECT_EQ(downloaded.bytes, artifact_.size());
  EXPECT_EQ(downloaded.sha256, vorlane_model::crypto::sha256_hex(artifact_));
  // Verification works from the digest the download returned or by reading the file again. Both
  // give back the comment that SetUp passed to sign_hash.
  EXPECT_EQ(updater.verify(*offered, downloaded.blake2b).value(), "Vorlane 1.1.0");
  EXPECT_EQ(updater.verify(*offered, file, artifact_.size()).value(), "Vorlane 1.1.0");
  // One changed character of the signature text (past the untrusted
  // comment, which nothing signs), or of the file.
  auto changed = *offered;
  // Choosing between two letters makes sure the character really changes, even if it was already
  // "A".
  changed.signature[100] = changed.signature[100] == 'A' ? 'B' : 'A';
  EXPECT_EQ(updater.verify(changed, file, artifact_.size()).error().code, "core_signature_invalid");
  testing::write_text(file, artifact_ + "!");
  // The limit grows with the file, to 300,008, so the refusal comes from the signature and not
  // from the size.
  EXPECT_EQ(updater.verify(*offered, file, artifact_.size() + 1).error().code,
            "core_signature_invalid");
  server_->answer("/endpoint.json", {.status = 204});
  EXPECT_EQ(updater.check(cancel_).value(), std::nullopt);
}

TEST_F(UpdaterTest, RefusesEndpointAnswersThatAreNoUpdateDocument) {
  // Most answers below carry this valid document, so the status or length is what gets them
  // refused. The padding is spaces, which JSON allows after the document, so even the overlong
  // bodies would parse.
  const std::string fits = endpoint_json(update_);
  const std::vector<std::pair<const char*, ScriptedAnswer>> answers = {
      {"a redirect", ScriptedAnswer::redirect(302, server_->url("/elsewhere.json"))},
      {"a server error", {.status = 500, .body = fits}},
      {"past the limit", {.body = fits + std::string(kMaxEndpointBytes, ' ')}},
      {"a false length past the limit", {.body = fits, .declared_length = kMaxEndpointBytes + 1}},
      {"streamed past the limit",
       {.body = fits + std::string(kMaxEndpointBytes, ' '), .chunked = true}},
      {"not the document", {.body = "{}"}},
  };
  server_->answer("/elsewhere.json", {.body = fits});
  for (const auto& [what, answer] : answers) {
    server_->answer("/endpoint.json", answer);
    const auto checked = updater().check(cancel_);
    ASSERT_FALSE(checked) << what;
    EXPECT_EQ(checked.error().code, "core_check_failed") << what;
  }
  // The redirect's target serves a valid document, so a followed redirect would look like success;
  // the request log shows it was not fetched.
  for (const auto& request : server_->received()) EXPECT_NE(request.path, "/elsewhere.json");
  // A trickle past the request's time-out.
  server_->answer("/endpoint.json",
                  {.body = fits, .piece_bytes = 8, .piece_pause = std::chrono::milliseconds(50)});
  // At 8 bytes every 50 ms, each piece comes well inside 300 ms, but only about 48 bytes arrive in
  // that time. The time-out therefore has to cover the whole request, not the gap between pieces.
  EXPECT_EQ(
      Updater::build(settings(std::chrono::milliseconds(300))).value().check(cancel_).error().code,
      "core_check_failed");
}

TEST_F(UpdaterTest, ADownloadPastItsLimitLeavesNoFile) {
  const auto file = folder_ / "downloaded.tar.gz";
  const std::vector<std::pair<const char*, ScriptedAnswer>> answers = {
      {"declared above the limit", {.body = artifact_}},
      {"streamed past the limit", {.body = artifact_, .chunked = true}},
  };
  for (const auto& [what, answer] : answers) {
    server_->answer("/core/1.1.0.tar.gz", answer);
    // The limit is 300,006 for 300,007 bytes. The first answer can be refused by its declared
    // length; the chunked one declares none, so the excess shows only as bytes are counted.
    const auto downloaded = updater().download(update_, file, artifact_.size() - 1, cancel_);
    ASSERT_FALSE(downloaded) << what;
    EXPECT_EQ(downloaded.error().code, "core_file_oversize") << what;
    EXPECT_EQ(testing::names_in(folder_.path()), std::vector<std::string>{"artifact"}) << what;
  }
  server_->answer("/core/1.1.0.tar.gz", ScriptedAnswer::redirect(302, server_->url("/x")));
  EXPECT_EQ(updater().download(update_, file, artifact_.size(), cancel_).error().code,
            "core_download_failed");
  server_->answer("/core/1.1.0.tar.gz",
                  {.body = artifact_, .declared_length = artifact_.size() + 10});
  // The limit covers the declared length, so this fails because the body ends 10 bytes early, not
  // because it is oversize.
  EXPECT_EQ(updater().download(update_, file, artifact_.size() + 10, cancel_).error().code,
            "core_download_failed");
  EXPECT_EQ(testing::names_in(folder_.path()), std::vector<std::string>{"artifact"});
}

// Each case starts from working settings and spoils a single field, so the refusal can be laid to
// that field.
TEST_F(UpdaterTest, AnUpdaterWithoutAUsableKeyOrEndpointIsNotBuilt) {
  auto bad_key = settings();
  bad_key.public_key = "QUJD";
  auto plain = settings();
  plain.endpoint = *vorlane_model::url::parse("http://127.0.0.1/endpoint.json");
  for (const auto& wrong : {bad_key, plain}) {
    const auto built = Updater::build(wrong);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().code, "core_updater_unconfigured");
    EXPECT_EQ(built.error().message, "Не удалось настроить updater");
  }
}

}  // namespace
}  // namespace vorlane_updater
