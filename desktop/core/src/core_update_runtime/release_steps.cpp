// The runtime's steps that reach the network or the layout: the channel
// check, the updater for one release, the artefact download and the
// install. Each is blocking and runs on the pool under its caller's step.
#include <algorithm>

#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/core_update_runtime/leftover_temporaries.hpp"
#include "vorlane_desktop/core_updates/artifact_check.hpp"
#include "vorlane_desktop/core_updates/channel_trust.hpp"
#include "vorlane_desktop/core_updates/updater_offer.hpp"
#include "vorlane_desktop/core_updates/validate_url.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/free_space.hpp"
#include "vorlane_updater/install.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::semver::Version;

// Run before a client is built, so a build without a usable channel and key gets its own error
// code and sends no request.
Result<void> channel_configured(const UpdateSettings& settings) {
  if (core_updates::channel_trust(settings.channel, settings.public_key)) return {};
  return fail("core_updater_unconfigured",
              "В этой сборке не настроены ключи доверия обновлений Core");
}

// The endpoint's answer for one release, or the error a check of it gives.
Result<vorlane_updater::EndpointUpdate> endpoint_offer(const vorlane_updater::Updater& updater) {
  // The token is a fresh one that no caller holds, so a cancel of the surrounding step does not
  // reach this request.
  auto offered = updater.check(vorlane_model::import::CancelToken());
  if (!offered) return fail("core_check_failed", "Не удалось проверить Core update endpoint");
  // Two layers are told apart: a failed result means the endpoint could not be checked, an empty
  // optional that it answered and has nothing to offer.
  if (!*offered) return fail("core_update_not_found", "Endpoint не предлагает этот Core");
  return std::move(**offered);
}

// The channel check with the settings' client, under `deadline` when one
// is given.
Result<std::optional<core_updates::ChannelRelease>> ask_channel(
    const UpdateSettings& settings, const vorlane_modules::installer::ModuleManager& manager,
    std::optional<std::chrono::milliseconds> deadline) {
  VORLANE_TRY(channel_configured(settings));
  VORLANE_ASSIGN_OR_RETURN(const auto client, core_updates::core_client(settings.request_time_out,
                                                                        settings.test_ca_pem));
  return core_updates::latest_online(client, settings.channel, manager, deadline);
}

}  // namespace

// No deadline spans this check; each request in it is still limited by the settings' request
// time-out.
Result<std::optional<core_updates::ChannelRelease>> CoreUpdateRuntime::channel_release() const {
  return ask_channel(settings_, *manager_, std::nullopt);
}

// The deadline here covers the whole check, which can make three requests in a row (latest
// version, descriptor, signature), while the request time-out limits each of them separately. With
// a time-out of 10 s, three slow answers could take nearly 30 s without it.
Result<std::optional<Version>> CoreUpdateRuntime::check_online() const {
  VORLANE_ASSIGN_OR_RETURN(auto release,
                           ask_channel(settings_, *manager_, settings_.check_deadline));
  // An empty result means the channel has nothing newer than the running Core; it is not an error.
  if (!release) return std::optional<Version>();
  return std::optional<Version>(std::move(release->descriptor.version));
}

// Builds an updater for this one release, asks its endpoint for an offer and returns the two
// together. It goes to the network, so callers finish their local checks first.
Result<ReleaseUpdate> CoreUpdateRuntime::updater_for(
    const core_updates::CoreReleaseDescriptor& descriptor) const {
  // A descriptor may come without updater metadata; it can still be verified and planned, but the
  // selection ends here.
  if (!descriptor.updater) return fail("core_updater_missing", "Нет updater metadata");
  const auto& metadata = *descriptor.updater;
  VORLANE_ASSIGN_OR_RETURN(auto endpoint, core_updates::validate_url(metadata.metadata_url));
  auto built = vorlane_updater::Updater::build(
      vorlane_updater::UpdaterSettings{settings_.public_key, std::move(endpoint),
                                       settings_.request_time_out, settings_.test_ca_pem});
  if (!built) return fail("core_updater_unconfigured", "Не удалось настроить updater");
  VORLANE_ASSIGN_OR_RETURN(auto offer, endpoint_offer(*built));
  // The endpoint's answer arrives apart from the descriptor, so its version, address and signature
  // are held against the descriptor's own metadata before the offer is kept.
  VORLANE_TRY(core_updates::check_offer(metadata, {offer.version, offer.url, offer.signature}));
  // Shared and const: the same configured updater that fetched the offer later verifies the
  // downloaded or cached artefact against it.
  return ReleaseUpdate{std::make_shared<const vorlane_updater::Updater>(std::move(*built)),
                       std::move(offer)};
}

// Fetches the candidate into a temporary file in the recovery folder and returns it after size,
// SHA-256 and updater signature have all been checked. The caller gives it its cache name, so an
// artefact that fails a check never gets that name.
Result<DownloadedArtifact> CoreUpdateRuntime::download_update(
    const ReleaseUpdate& update, const core_updates::CoreArtifact& artifact,
    const vorlane_model::import::CancelToken& cancel) const {
  VORLANE_ASSIGN_OR_RETURN(const auto address, core_updates::validate_url(update.offer.url));
  VORLANE_ASSIGN_OR_RETURN(const auto client, core_updates::core_client(settings_.download_time_out,
                                                                        settings_.test_ca_pem));
  const auto file = recovery_folder_ / new_download_temporary_name();
  // The descriptor's byte count is the download's upper limit; a shorter body passes here and is
  // refused by verify_artifact below.
  VORLANE_ASSIGN_OR_RETURN(const auto received, core_updates::download_core_file_into(
                                                    client, address, artifact.bytes, file, cancel));
  DownloadedArtifact downloaded(file);
  vorlane_model::fs::step("core.download.received");
  VORLANE_TRY(core_updates::verify_artifact(
      artifact, core_updates::MeasuredArtifact{received.bytes, received.sha256}));
  // The signature is checked against the BLAKE2b digest taken while the body streamed in, so a
  // large artefact is not read from disk a second time.
  auto verified = update.updater->verify(update.offer, received.blake2b);
  if (!verified) return fail(updater_signature_error(verified.error()));
  return downloaded;
}

// An empty install root means the layout the running program sits in; a set one replaces it.
Result<vorlane_updater::Layout> CoreUpdateRuntime::layout() const {
  if (settings_.install_root.empty()) return vorlane_updater::Layout::of_running_program();
  return vorlane_updater::Layout::at_root(settings_.install_root);
}

Result<vorlane_updater::Installed> CoreUpdateRuntime::install_update(
    const std::filesystem::path& artifact,
    const core_updates::CoreReleaseDescriptor& descriptor) const {
  VORLANE_ASSIGN_OR_RETURN(const auto target, layout());
  vorlane_updater::InstallRequest request;
  request.archive = artifact;
  request.version = descriptor.version.text();
  // The digest comes from the descriptor, not from the archive, so the installer is told what the
  // file has to be rather than what it happens to be.
  request.artifact_sha256 = descriptor.artifact.sha256;
  return vorlane_updater::install_archive(target, request);
}

// The plan gets one figure, the tighter of the two places an update writes to: 9 GB free at the
// recovery folder and 3 GB at the install root give 3 GB.
Result<std::uint64_t> CoreUpdateRuntime::free_space() const {
  const auto measure = [this](const std::filesystem::path& path) {
    // A measuring function in the settings takes the place of the file system's own figure, for
    // both places alike.
    return settings_.free_space ? settings_.free_space(path) : vorlane_model::fs::free_space(path);
  };
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t smallest, measure(recovery_folder_));
  // Without a layout the recovery folder's figure stands alone; once there is a layout, failing to
  // measure its root fails the whole call.
  if (auto installed = layout()) {
    VORLANE_ASSIGN_OR_RETURN(const std::uint64_t there, measure(installed->root()));
    smallest = std::min(smallest, there);
  }
  return smallest;
}

}  // namespace vorlane_desktop::core_update_runtime
