#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_command_fixture.hpp"
#include "receipt_fixture.hpp"
#include "release_archive.hpp"
#include "release_server_fixture.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_updater/layout.hpp"

namespace vorlane_desktop::core_update_runtime {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using core_updates::testing::ReleaseTrust;
using core_updates::testing::TrustSetup;
using vorlane_model::json::Value;

constexpr const char* kFirstBuild = "0.4.20+aaaaaaaaaaaa";
constexpr const char* kInstallFailed =
    "Не удалось установить обновление Основы. Перезапустите Vorlane и повторите попытку.";
const std::string kFolder = std::string(testing::ReleaseServer::kChannel) + "0.5.0/";
const std::string kArtifactPath = kFolder + "core.tar.gz";
const std::string kEndpointPath = kFolder + "endpoint.json";

std::string read_file(const stdfs::path& path) {
  return vorlane_updater::testing::read_text(path);
}

// The archive of a whole build whose program prints `marker` and 16
// hashes of it, so that it hardly compresses.
std::string build_archive(const stdfs::path& path, const std::string& marker) {
  std::string printed = marker;
  for (int i = 0; i < 16; ++i) printed += vorlane_model::crypto::sha256_hex(printed);
  vorlane_updater::testing::write_tar(path, vorlane_updater::testing::whole_build(printed));
  return read_file(path);
}

// The online installation over the dispatcher: the loopback channel offers
// 0.5.0 with its endpoint document and its signed .tar.gz, the running
// build 0.4.20 is laid out in a temporary updater layout, and the engine
// runs on a fresh profile.
class InstallOnlineTest : public testing::CoreCommandTest {
 protected:
  void SetUp() override {
    CoreCommandTest::SetUp();
    vorlane_updater::testing::lay_out_first_build(root_, kFirstBuild, "one");
    release_ = channel_.publish("0.5.0", build_archive(folder_.path() / "next.tar.gz", "two"));
    open_library();
    use_trust(trust_);
  }

  [[nodiscard]] UpdateSettings settings() const {
    auto settings = channel_.settings();
    settings.install_root = root_;
    settings.download_time_out = download_time_out_;
    settings.free_space = free_space_;
    return settings;
  }

  // A runtime over the engine whose module root trusts as `trust` does.
  void use_trust(const ReleaseTrust& trust) { use_settings_over_engine(settings(), trust); }
  void use_settings_over_engine(UpdateSettings settings) {
    use_settings_over_engine(std::move(settings), trust_);
  }
  void use_settings_over_engine(UpdateSettings settings, const ReleaseTrust& trust) {
    auto runtime = CoreUpdateRuntime::create(
        trust.shared(), host_, {}, core_updates::testing::capabilities("0.4.20"),
        folder_.path() / "profile", folder_.path() / "data/core-recovery", std::move(settings));
    ASSERT_TRUE(runtime) << runtime.error();
    runtime_handle_ = *runtime;
    state_.find<core_update_commands::CoreUpdateState>()->runtime = runtime_handle_;
  }

  // The descriptor `value` signed under `tag`, and the endpoint's `offer`,
  // in place of the published ones.
  void republish(const Value& value, const vorlane_updater::EndpointUpdate& offer,
                 std::string_view tag = vorlane_modules::trust::kCoreTag) {
    const auto path = testing::ReleaseServer::descriptor_path("0.5.0");
    const auto signed_release = core_updates::testing::signed_core(value.dump(), tag);
    channel_.server().answer(path, {.body = signed_release.bytes});
    channel_.server().answer(path + ".sig", {.body = signed_release.signature});
    channel_.server().answer(kEndpointPath, {.body = vorlane_updater::endpoint_json(offer)});
  }

  // Only the library slot holds the engine, as in the program.
  void let_go_of_the_engine() {
    service_.reset();
    host_.reset();
  }

  vorlane_desktop::testing::Called install(std::string_view version = "0.5.0") {
    return data("install_online_core_update", "\"" + std::string(version) + "\"");
  }

  [[nodiscard]] std::vector<std::string> paths_asked() {
    std::vector<std::string> paths;
    for (const auto& request : channel_.server().received()) paths.push_back(request.path);
    return paths;
  }
  [[nodiscard]] bool asked_for(const std::string& path) {
    const auto paths = paths_asked();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
  [[nodiscard]] std::vector<std::string> recovery_files() const {
    return vorlane_updater::testing::names_in(runtime_handle_->recovery_folder());
  }
  [[nodiscard]] std::string current() const {
    return vorlane_updater::testing::link_target(root_, "current");
  }
  [[nodiscard]] std::string next_build() const {
    return vorlane_updater::version_folder_name(
        "0.5.0", vorlane_model::crypto::sha256_hex(release_.artifact));
  }
  [[nodiscard]] bool profile_free() const {
    return vorlane_host::profile_upgrade::prepare_profile_upgrade(
               runtime_handle_->profile(), runtime_handle_->capabilities(), {})
        .has_value();
  }

  // Nothing installed, nothing restarted, nothing left behind, and the
  // module pause given back.
  void expect_nothing_installed() {
    EXPECT_EQ(current(), kFirstBuild);
    EXPECT_EQ(vorlane_updater::testing::names_in(root_ / "versions"),
              std::vector<std::string>{kFirstBuild});
    EXPECT_EQ(framework_.restarts(), 0);
    EXPECT_EQ(recovery_files(), std::vector<std::string>{});
    EXPECT_FALSE(trust_.manager().operation_lock().is_held());
  }

  testing::ReleaseServer channel_;
  testing::PublishedRelease release_;
  stdfs::path root_ = folder_.path() / "layout";
  std::chrono::milliseconds download_time_out_ = 10s;
  std::function<vorlane_model::error::Result<std::uint64_t>(const stdfs::path&)> free_space_;
};

TEST_F(InstallOnlineTest, TheRequestedVersionIsInstalledAndTheProgramRestarts) {
  let_go_of_the_engine();
  auto got = install("0.5.0");
  ASSERT_TRUE(got.answer && got.answer->resolved) << (got.answer ? got.answer->json : "none");
  EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":null,"t_service_ms":0.0})");
  EXPECT_EQ(framework_.restarts(), 1);
  EXPECT_EQ(current(), next_build());
  EXPECT_TRUE(read_file(root_ / "current/bin/vorlane").starts_with("#!/bin/sh\necho two"));
  EXPECT_EQ(vorlane_updater::testing::link_target(root_, "previous"), kFirstBuild);
  // No recovery material, not even the downloaded artefact.
  EXPECT_EQ(recovery_files(), std::vector<std::string>{});
  // The profile's locks were let go before the restart.
  EXPECT_TRUE(profile_free());
}

// The new build became current, then the clean-up after the switch failed:
// the installation succeeded, and the restart starts the new build.
TEST_F(InstallOnlineTest, AFailedCleanUpAfterTheSwitchStillRestartsIntoTheNewBuild) {
  let_go_of_the_engine();
  vorlane_testing::FaultFileSystem faults;
  {
    vorlane_model::fs::ScopedFileSystem seam(faults);
    faults.at_step("core.install.switched",
                   [&faults] { faults.fail_call(1, EIO, vorlane_model::fs::FsCall::list); });
    auto got = install("0.5.0");
    ASSERT_TRUE(got.answer && got.answer->resolved) << (got.answer ? got.answer->json : "none");
    EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":null,"t_service_ms":0.0})");
  }
  EXPECT_EQ(faults.injected_failures(), 1U);
  EXPECT_EQ(framework_.restarts(), 1);
  EXPECT_EQ(current(), next_build());
  EXPECT_EQ(recovery_files(), std::vector<std::string>{});
  EXPECT_TRUE(profile_free());
}

// A build without an updater key asks nothing; a program outside an
// updater layout downloads nothing, since nothing could be installed.
TEST_F(InstallOnlineTest, WithoutAKeyOrALayoutNothingIsFetched) {
  auto settings = this->settings();
  settings.public_key.clear();
  use_settings_over_engine(settings);
  auto got = install();
  EXPECT_EQ(got.code(), "core_updater_unconfigured");
  EXPECT_EQ(got.value()["message"], "В этой сборке не настроены ключи доверия обновлений Core");
  EXPECT_EQ(paths_asked(), std::vector<std::string>{});

  settings = this->settings();
  settings.install_root.clear();
  use_settings_over_engine(settings);
  got = install();
  EXPECT_EQ(got.code(), "core_updater_unconfigured");
  EXPECT_EQ(got.value()["message"], "Не удалось настроить updater");
  EXPECT_FALSE(asked_for(kEndpointPath));
  expect_nothing_installed();
}

// Another version than the channel's, in any part, answers the channel's;
// nothing is downloaded or installed for it.
TEST_F(InstallOnlineTest, AnotherRequestedVersionAnswersTheChannelsAndInstallsNothing) {
  for (const char* requested : {"0.5.1", "0.4.21", "0.5.0-rc.1", "0.5.0+build.7"}) {
    SCOPED_TRACE(requested);
    auto got = install(requested);
    ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
    EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":"0.5.0","t_service_ms":0.0})");
    EXPECT_FALSE(asked_for(kEndpointPath));
    EXPECT_FALSE(asked_for(kArtifactPath));
    expect_nothing_installed();
  }
}

// Rollback and freeze at the channel: nothing newer answers null, and no
// descriptor is asked for.
TEST_F(InstallOnlineTest, TheSameOrAnOlderLatestAnswersNullAndAsksForNothingMore) {
  for (const char* latest : {"0.4.20", "0.4.19"}) {
    SCOPED_TRACE(latest);
    channel_.publish(latest, "old", true);
    const auto before = paths_asked().size();
    auto got = install("0.5.0");
    ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
    EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":null,"t_service_ms":0.0})");
    EXPECT_EQ(paths_asked().size(), before + 1);
    expect_nothing_installed();
  }
}

TEST_F(InstallOnlineTest, APreparedUpdateMustBeCancelledFirst) {
  auto pause = trust_.manager().try_pause_updates();
  ASSERT_TRUE(pause) << pause.error();
  auto selection = std::make_shared<Selection>(Selection{"t1", {}, {}, {}, {}});
  runtime_handle_->put_prepared(Prepared{HostPause(std::weak_ptr<vorlane_host::Host>()),
                                         std::move(*pause), std::move(selection),
                                         testing::sample_receipt("prepared")});
  auto got = install();
  EXPECT_EQ(got.code(), "core_update_prepared");
  EXPECT_EQ(got.value()["message"], "Сначала отмените подготовленное обновление");
  EXPECT_EQ(paths_asked(), std::vector<std::string>{});
  (void)runtime_handle_->take_prepared();
  expect_nothing_installed();
}

TEST_F(InstallOnlineTest, ARunningImportStopsItBeforeAnyDownload) {
  vorlane_host::testing::Latch hold;
  vorlane_host::testing::ImportScript script;
  script.hold = &hold;
  executor_->set_script(script);
  vorlane_model::import::SourceSelection selection;
  selection.main = write_file("dict.dsl");
  vorlane_model::jobs::ImportRequest request;
  request.api_version = 1;
  request.source_selection_id = host_->register_source(selection).value();
  const auto job = host_->start_import(request);
  ASSERT_TRUE(job) << job.error();
  auto got = install();
  hold.open();
  (void)wait_ready(*job);
  EXPECT_EQ(got.code(), "core_jobs_active");
  EXPECT_EQ(got.value()["message"], "Дождитесь завершения задач перед обновлением Основы");
  EXPECT_FALSE(asked_for(kEndpointPath));
  EXPECT_FALSE(asked_for(kArtifactPath));
  expect_nothing_installed();
}

// Twice the artefact must be free where it is downloaded and where it is
// unpacked: an artefact of exactly half the free space passes, one byte
// more than half fails on either file system.
TEST_F(InstallOnlineTest, TwiceTheArtefactMustBeFreeOnBothFileSystems) {
  const std::uint64_t bytes = release_.artifact.size();
  struct Row {
    const char* what;
    std::uint64_t recovery;
    std::uint64_t layout;
  };
  const Row short_rows[] = {
      {"the recovery folder's", 2 * bytes - 2, 2 * bytes},
      {"the layout's", 2 * bytes, 2 * bytes - 2},
  };
  for (const Row& row : short_rows) {
    SCOPED_TRACE(row.what);
    free_space_ = [&](const stdfs::path& path) -> vorlane_model::error::Result<std::uint64_t> {
      return path == root_ ? row.layout : row.recovery;
    };
    use_trust(trust_);
    auto got = install();
    EXPECT_EQ(got.code(), "core_space_insufficient");
    EXPECT_EQ(got.value()["message"], "Недостаточно места для обновления Основы");
    EXPECT_FALSE(asked_for(kEndpointPath));
    expect_nothing_installed();
  }
  free_space_ = [&](const stdfs::path&) -> vorlane_model::error::Result<std::uint64_t> {
    return 2 * bytes;
  };
  use_trust(trust_);
  let_go_of_the_engine();
  auto got = install();
  ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
  EXPECT_EQ(current(), next_build());
}

// Another holder keeps the profile's locks past the wait, so the profile
// never closes: both pauses are given back and the engine, which the test
// still holds, writes again.
TEST_F(InstallOnlineTest, AProfileThatDoesNotCloseGivesBothPausesBack) {
  auto holder = vorlane_host::profile_upgrade::prepare_profile_upgrade(
      runtime_handle_->profile(), runtime_handle_->capabilities(), {});
  ASSERT_TRUE(holder) << holder.error();
  auto got = install();
  EXPECT_EQ(got.code(), "core_profile_close_failed");
  EXPECT_EQ(got.value()["message"], "Не удалось подтвердить закрытие профиля. Перезапустите Core.");
  expect_nothing_installed();
  // Writes were resumed: the engine can be paused again.
  EXPECT_TRUE(host_->pause_for_update());
  host_->resume_after_update();
}

// A release whose archive is signed and matches its descriptor but is no
// whole build: the profile was closed, so only a restart helps.
TEST_F(InstallOnlineTest, AFailedInstallIsAnsweredAndLeavesNothingBehind) {
  vorlane_updater::testing::write_tar(
      folder_.path() / "broken.tar.gz",
      {{"share/", vorlane_updater::testing::EntryKind::folder, 0755, "", ""}});
  channel_.publish("0.5.0", read_file(folder_.path() / "broken.tar.gz"));
  let_go_of_the_engine();
  auto got = install();
  EXPECT_EQ(got.code(), "core_install_failed");
  EXPECT_EQ(got.value()["message"], kInstallFailed);
  expect_nothing_installed();
  EXPECT_EQ(data("list_dictionaries", R"({"after":null,"limit":10})").code(),
            "core_profile_closed");
  EXPECT_TRUE(profile_free());
}

// The attacks on this route (rollback, mix-and-match, arbitrary artefacts, endless data,
// revocation, domain tag, validation, slow retrieval). Covered elsewhere and not repeated:
//   rollback and freeze at the channel: ChannelCheckTest.TheSameOrAnOlderLatestAsksForNothingMore
//     (and TheSameOrAnOlderLatestAnswersNullAndAsksForNothingMore above);
//   an endpoint offering another version, its address with a trailing slash,
//     one signature character: ReleaseStepsTest.TheUpdaterIsTheDescriptorsOwn,
//     CoreTrustTest.TheUpdaterAnswerMustMatchTheDescriptor;
//   latest against the descriptor: ChannelCheckTest.LatestMustNameTheSignedDescriptorsVersion;
//   another release's artefact, a stream past `bytes`, a false Content-Length, an offer
//     signed by another key: ReleaseStepsTest.ADownloadThatFailsACheckLeavesNoFile;
//   a descriptor from an unknown key, a changed byte, the catalog tag:
//     CoreTrustTest.AttacksOnTheDescriptor;
//   a trickle past the channel's deadline and oversized channel files: ChannelCheckTest.TimeOuts,
//     OversizeIsRefusedByTheDeclaredLengthAndByTheBytes; past the endpoint's time-out:
//     UpdaterTest.RefusesEndpointAnswersThatAreNoUpdateDocument;
//   a tar bomb and hostile entries: InstallTest.RefusesHostileArchivesAndLeavesCurrentAsItWas.
// Here the rows that no test takes through the whole route: each installs
// nothing and asks for no restart.
struct AttackRow {
  const char* name;
  std::function<void(Value& descriptor, vorlane_updater::EndpointUpdate& offer)> change;
  std::string_view tag;
  TrustSetup trust;
  const char* code;
  std::chrono::milliseconds download_time_out = 10s;
};

TEST_F(InstallOnlineTest, AttacksThatNoOtherTestTakesThroughTheRoute) {
  const testing::ReleaseServer stranger;
  const auto foreign = stranger.signature_text(release_.artifact, "Vorlane 0.5.0");
  const auto sha = vorlane_model::crypto::sha256_hex(release_.artifact);
  const auto core_tag = vorlane_modules::trust::kCoreTag;
  const auto unchanged = [](Value&, vorlane_updater::EndpointUpdate&) {};
  const AttackRow rows[] = {
      {"an arbitrary artefact: descriptor and endpoint name another minisign key's signature",
       [&](Value& d, vorlane_updater::EndpointUpdate& offer) {
         d["updater"]["signature"] = foreign;
         offer.signature = foreign;
       },
       core_tag,
       {},
       "core_signature_invalid"},
      {"slow retrieval: an artefact trickling past the download's time-out",
       unchanged,
       core_tag,
       {},
       "core_download_timeout",
       300ms},
      {"revocation: a revoked key", unchanged, core_tag, {false, true, {}}, "module_key_revoked"},
      {"revocation: a revoked artefact",
       unchanged,
       core_tag,
       {false, false, sha},
       "module_artifact_revoked"},
      {"a wrong domain tag",
       unchanged,
       vorlane_modules::trust::kModuleTag,
       {},
       "module_signature_invalid"},
      {"a validation key", unchanged, core_tag, {true, false, {}}, "validation_key_forbidden"},
      {"validation true",
       [](Value& d, auto&) { d["validation"] = true; },
       core_tag,
       {},
       "core_validation_forbidden"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto descriptor = release_.descriptor;
    auto offer = release_.offer;
    row.change(descriptor, offer);
    republish(descriptor, offer, row.tag);
    channel_.server().answer(kArtifactPath,
                             {.body = release_.artifact,
                              .piece_bytes = 64,
                              .piece_pause = row.download_time_out < 1s ? 50ms : 0ms});
    const ReleaseTrust trust(row.trust);
    download_time_out_ = row.download_time_out;
    use_trust(trust);
    auto got = install();
    EXPECT_EQ(got.code(), row.code) << got.answer->json;
    expect_nothing_installed();
    use_trust(trust_);  // the row's module root goes with the row
  }
}

}  // namespace
}  // namespace vorlane_desktop::core_update_runtime
