#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vorlane_http/client.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/url/url.hpp"
#include "vorlane_updater/endpoint.hpp"
#include "vorlane_updater/minisign_key.hpp"
#include "vorlane_updater/minisign_verify.hpp"

namespace vorlane_updater {

// What the updater is built from for one release.
struct UpdaterSettings {
  // The Base64 of the minisign public key file (the build setting
  // VORLANE_UPDATER_PUBKEY); there is no key of the updater's own.
  std::string public_key;
  vorlane_model::url::Url endpoint;            // the one endpoint, https
  std::chrono::milliseconds time_out{30'000};  // per request, whole body included
  std::optional<std::string> test_ca_pem;      // tests: trusted instead of the system's store
};

// What a download received, measured while it was written: the caller
// compares size and SHA-256 with the signed descriptor, and the BLAKE2b-512
// is what the minisign check verifies, so nothing reads the file again.
struct Downloaded {
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hex digits
  minisign::Hash blake2b{};
};

// The updater for one release: checks its endpoint, downloads the artefact
// the endpoint names into a file while it reads it, and verifies the file's
// minisign signature. Its HTTP client never follows a redirect. Copies share
// the client; any thread.
class Updater {
 public:
  // A key that does not read or a client that cannot start:
  // core_updater_unconfigured "Не удалось настроить updater".
  [[nodiscard]] static vorlane_model::error::Result<Updater> build(const UpdaterSettings& settings);

  // GET of the endpoint: 204 is "no update" (none); another status than
  // 200, a transport failure, a body above kMaxEndpointBytes or a document
  // that does not read: core_check_failed.
  [[nodiscard]] vorlane_model::error::Result<std::optional<EndpointUpdate>> check(
      const vorlane_model::import::CancelToken& cancel) const;

  // GET of `update.url` into `destination` (a new file; its folder is
  // flushed): at most `limit` bytes, by the declared length before any byte
  // is read and by the bytes received. A failure leaves no file.
  // core_download_failed for the transfer, core_file_oversize past the limit,
  // the file-system error of a failed write.
  [[nodiscard]] vorlane_model::error::Result<Downloaded> download(
      const EndpointUpdate& update, const std::filesystem::path& destination, std::uint64_t limit,
      const vorlane_model::import::CancelToken& cancel) const;

  // The minisign check of a downloaded artefact against `update.signature`
  // (the Base64 of a signature file) under the build's key; answers the
  // trusted comment. core_signature_invalid on any failure.
  [[nodiscard]] vorlane_model::error::Result<std::string> verify(
      const EndpointUpdate& update, const std::filesystem::path& artifact,
      std::uint64_t limit) const;
  // The same for a download's hash.
  [[nodiscard]] vorlane_model::error::Result<std::string> verify(
      const EndpointUpdate& update, const minisign::Hash& blake2b) const;

 private:
  Updater(minisign::PublicKey key, vorlane_model::url::Url endpoint, vorlane_http::Client client)
      : key_(key), endpoint_(std::move(endpoint)), client_(std::move(client)) {}

  minisign::PublicKey key_;
  vorlane_model::url::Url endpoint_;
  vorlane_http::Client client_;
};

}  // namespace vorlane_updater
