#pragma once

#include <sodium.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "../core_updates/core_release_fixture.hpp"
#include "vorlane_desktop/core_update_runtime/update_settings.hpp"
#include "vorlane_desktop/core_updates/release_channel.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_updater/endpoint.hpp"
#include "vorlane_updater/minisign_sign.hpp"

namespace vorlane_desktop::core_update_runtime::testing {

// One release as the channel publishes it.
struct PublishedRelease {
  vorlane_model::json::Value descriptor;  // as signed
  SignedCore release;
  vorlane_updater::EndpointUpdate offer;  // the endpoint document's
  std::string artifact;                   // its bytes
};

// A release channel on the loopback TLS server: latest.json, the descriptors
// signed by the test release key with their signatures, each release's
// updater endpoint document and its artefact, signed by a minisign key of
// this server's; and the update settings that trust all of it.
class ReleaseServer {
 public:
  static constexpr std::string_view kChannel = "/Vorlane/core/qa/";

  ReleaseServer()
      : certificates_(vorlane_http::testing::make_test_certificates().value()),
        server_(vorlane_http::testing::TestServer::start_tls(certificates_).value()) {}

  // Publishes `version` with `artifact` as its archive, and names it in
  // latest.json when `latest`. The descriptor passes every rule for the
  // running build 0.4.20 of the test trust.
  PublishedRelease publish(std::string_view version, std::string artifact, bool latest = true) {
    const std::string text(version);
    const std::string folder = std::string(kChannel) + text + "/";
    PublishedRelease published;
    published.offer.version = text;
    published.offer.url = server_->url(folder + "core.tar.gz");
    published.offer.signature = signature_text(artifact, "Vorlane " + text);
    published.descriptor = core_updates::testing::descriptor_value(version);
    auto& described = published.descriptor;
    described["artifact"]["sha256"] = vorlane_model::crypto::sha256_hex(artifact);
    described["artifact"]["bytes"] = artifact.size();
    described["updater"]["url"] = published.offer.url;
    described["updater"]["metadata_url"] = server_->url(folder + "endpoint.json");
    described["updater"]["signature"] = published.offer.signature;
    published.release = core_updates::testing::signed_core(described.dump());
    server_->answer(descriptor_path(version), {.body = published.release.bytes});
    server_->answer(descriptor_path(version) + ".sig", {.body = published.release.signature});
    server_->answer(folder + "endpoint.json",
                    {.body = vorlane_updater::endpoint_json(published.offer)});
    server_->answer(folder + "core.tar.gz", {.body = artifact});
    if (latest) {
      server_->answer(std::string(kChannel) + "latest.json",
                      {.body = R"({"version":")" + text + "\"}"});
    }
    published.artifact = std::move(artifact);
    return published;
  }

  // The Base64 of a minisign signature file of `bytes` by this server's key.
  [[nodiscard]] std::string signature_text(std::string_view bytes,
                                           std::string_view trusted_comment) const {
    namespace minisign = vorlane_updater::minisign;
    minisign::Hash hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                       0);
    return vorlane_model::encoding::base64_encode(
        minisign::signature_file(minisign::sign_hash(key_, hash, trusted_comment)));
  }

  // Trusts this server's channel, key and certificate authority, with short
  // time-outs so that a test of one ends soon.
  [[nodiscard]] UpdateSettings settings() const {
    UpdateSettings settings;
    settings.channel = server_->url(std::string(kChannel));
    settings.public_key = vorlane_model::encoding::base64_encode(
        vorlane_updater::minisign::public_key_file(key_.public_key()));
    settings.request_time_out = std::chrono::seconds(5);
    settings.check_deadline = std::chrono::seconds(10);
    settings.download_time_out = std::chrono::seconds(10);
    settings.test_ca_pem = certificates_.ca_pem;
    return settings;
  }

  [[nodiscard]] static std::string descriptor_path(std::string_view version) {
    const std::string text(version);
    return std::string(kChannel) + text + "/Vorlane-QA-" + text + "-" +
           std::string(core_updates::channel_suffix(core_updates::testing::kCoreTarget).value()) +
           ".json";
  }

  [[nodiscard]] vorlane_http::testing::TestServer& server() { return *server_; }
  [[nodiscard]] const vorlane_updater::minisign::SecretKey& key() const { return key_; }

 private:
  vorlane_http::testing::TestCertificates certificates_;
  std::unique_ptr<vorlane_http::testing::TestServer> server_;
  vorlane_updater::minisign::SecretKey key_ = vorlane_updater::minisign::generate_key();
};

}  // namespace vorlane_desktop::core_update_runtime::testing
