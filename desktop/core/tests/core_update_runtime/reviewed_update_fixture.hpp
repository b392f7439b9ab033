/*
 * Gives command tests a complete setting for planning and preparing an update: an install tree,
 * two signed descriptors with real archives, and a runtime stored in the state that the commands
 * use. The choosing, planning and preparing helpers build on one another, so a test can start from
 * the stage it needs. The others read back what a command left behind: the receipt, the number of
 * downloads, the hold on module operations. Paths are derived from the test folder, while the
 * cache paths and the next build's name depend on digests that exist only after SetUp has written
 * the archives.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../command_harness.hpp"
#include "../core_updates/core_release_fixture.hpp"
#include "receipt_fixture.hpp"
#include "release_archive.hpp"
#include "release_server_fixture.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/build_identity.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/core_update_runtime/receipt_file.hpp"
#include "vorlane_desktop/core_updates/artifact_check.hpp"
#include "vorlane_model/crypto/sha256.hpp"

namespace vorlane_desktop::core_update_runtime::testing {

namespace stdfs = std::filesystem;
namespace json = vorlane_model::json;

// The reviewed route over a real engine: a layout whose current build is
// this one (0.4.20), the signed descriptors of this build and of 0.5.0 in
// files, this build's artefact beside its descriptor, and 0.5.0 published
// with its release archive and endpoint document on the loopback release
// server, whose updater key the runtime's settings trust.
class ReviewedUpdateTest : public vorlane_desktop::testing::CommandTest {
 protected:
  static constexpr const char* kFirstBuild = "0.4.20+aaaaaaaaaaaa";
  // Has to equal the path under which the release server offers the candidate's archive, since
  // downloads() counts requests by comparing with it.
  static constexpr const char* kArtifactPath = "/Vorlane/core/qa/0.5.0/core.tar.gz";

  // The order matters. The releases folder must exist before the descriptors are written into it,
  // and CoreUpdateState must be in the state before use_settings, which looks it up and writes the
  // runtime into it.
  void SetUp() override {
    vorlane_updater::testing::lay_out_first_build(root(), kFirstBuild, "one");
    stdfs::create_directories(releases());
    write_candidate();
    write_installed();
    open_library();
    state_.put(std::make_shared<core_update_commands::CoreUpdateState>());
    use_settings(settings());
  }

  [[nodiscard]] UpdateSettings settings() const {
    UpdateSettings settings = channel_.settings();
    // The descriptors come from files that the dialogs name, so the online side is switched off.
    // The channel still serves the archive.
    settings.online = false;
    settings.install_root = root();
    return settings;
  }
  // A test may call it again to go on with other settings: the fixture's handle and the commands'
  // state are changed together. If creation fails, the assertion leaves this function early and
  // both keep the runtime they had.
  void use_settings(UpdateSettings settings) {
    auto made = CoreUpdateRuntime::create(
        trust_.shared(), host_, {}, core_updates::testing::capabilities("0.4.20"),
        folder_.path() / "profile", recovery(), std::move(settings));
    ASSERT_TRUE(made) << made.error();
    runtime_handle_ = *made;
    state_.find<core_update_commands::CoreUpdateState>()->runtime = runtime_handle_;
  }

  [[nodiscard]] stdfs::path root() const { return folder_.path() / "install"; }
  [[nodiscard]] stdfs::path releases() const { return folder_.path() / "releases"; }
  [[nodiscard]] stdfs::path recovery() const { return folder_.path() / "data/core-recovery"; }
  [[nodiscard]] stdfs::path candidate_file() const { return releases() / "next.json"; }
  [[nodiscard]] stdfs::path installed_file() const { return releases() / "installed.json"; }
  // Where each artefact is kept in the recovery cache.
  [[nodiscard]] stdfs::path cached_candidate() const {
    // The name comes from the archive's digest, so it has no meaning before write_candidate has
    // run.
    return core_updates::artifact_path(recovery(), candidate_.artifact());
  }
  [[nodiscard]] stdfs::path cached_installed() const {
    return core_updates::artifact_path(recovery(), installed_.artifact());
  }
  // The version and the first 12 digits of the archive's digest, in the form of kFirstBuild: a
  // digest that begins 0123456789abcd gives 0.5.0+0123456789ab.
  [[nodiscard]] std::string next_build() const {
    return "0.5.0+" + candidate_.sha256.substr(0, 12);
  }

  // The two dialogs answered in turn with these files.
  void choose(std::vector<stdfs::path> candidate, std::vector<stdfs::path> installed) {
    // The order is fixed: the first dialog gets the candidate's files, the second those of the
    // installed build.
    framework_.answer_file_dialogs_in_turn({std::move(candidate), std::move(installed)});
  }
  // `plan_core_update` with both descriptors chosen; its review's token.
  std::string plan() {
    choose({candidate_file()}, {installed_file()});
    auto got = data("plan_core_update", "null");
    // EXPECT and not ASSERT, because a function that returns a value cannot use the latter.
    // Without an answer the token is empty.
    EXPECT_TRUE(got.answer && got.answer->resolved) << (got.answer ? got.answer->json : "");
    return got.answer ? got.value()["data"]["token"].get<std::string>() : "";
  }
  // The plan prepared; the receipt id.
  std::string plan_and_prepare() {
    const auto token = plan();
    // The token goes through a JSON value so that it arrives quoted and escaped as the command's
    // argument.
    auto got = data("prepare_core_update", json::Value(token).dump());
    EXPECT_TRUE(got.answer && got.answer->resolved) << (got.answer ? got.answer->json : "");
    return got.answer ? got.value()["data"]["id"].get<std::string>() : "";
  }
  [[nodiscard]] std::optional<RecoveryReceipt> receipt() const {
    auto stored = read_receipt(recovery());
    // A receipt that cannot be read and one that does not exist both come out as nullopt.
    return stored ? *stored : std::nullopt;
  }
  // How many times the server was asked for the candidate's archive.
  [[nodiscard]] std::size_t downloads() {
    std::size_t count = 0;
    // The comparison adds 0 or 1, so repeated downloads of the same archive are all counted.
    for (const auto& request : channel_.server().received()) count += request.path == kArtifactPath;
    return count;
  }
  [[nodiscard]] bool module_pause_held() const {
    return trust_.manager().operation_lock().is_held();
  }

  // One release archive with what the descriptor says of it.
  struct Artifact {
    std::string bytes;
    std::string sha256;
    std::string file;
    // The size is taken from the bytes themselves, so it cannot drift from the archive.
    [[nodiscard]] core_updates::CoreArtifact artifact() const {
      return {file, sha256, bytes.size()};
    }
  };

  ReleaseServer channel_;
  core_updates::testing::ReleaseTrust trust_;
  Artifact candidate_;
  Artifact installed_;
  // Shared with CoreUpdateState, so tests and commands act on the same object.
  std::shared_ptr<CoreUpdateRuntime> runtime_handle_;

 private:
  static Artifact artifact_of(const stdfs::path& file) {
    auto bytes = read_text(file);
    // The digest is taken before the bytes are moved into the result.
    auto sha256 = vorlane_model::crypto::sha256_hex(bytes);
    return {std::move(bytes), std::move(sha256), file.filename().string()};
  }
  static void write_signed(const stdfs::path& path, const SignedCore& release) {
    vorlane_updater::testing::write_text(path, release.bytes);
    // The signature's name is the descriptor's whole name with .sig added: next.json.sig beside
    // next.json.
    vorlane_updater::testing::write_text(path.string() + ".sig", release.signature);
  }

  // 0.5.0: a whole build, published.
  void write_candidate() {
    // Written outside the releases folder, so the candidate's descriptor has no archive beside it,
    // unlike the installed one.
    const auto archive = folder_.path() / "Vorlane-QA-0.5.0-linux-x86_64.tar.gz";
    vorlane_updater::testing::write_tar(archive, vorlane_updater::testing::whole_build("two"));
    candidate_ = artifact_of(archive);
    write_signed(candidate_file(), channel_.publish("0.5.0", candidate_.bytes, false).release);
  }
  // This build, its artefact beside its descriptor.
  void write_installed() {
    const auto archive = releases() / "Vorlane-QA-0.4.20-linux-x86_64.tar.gz";
    vorlane_updater::testing::write_tar(archive, vorlane_updater::testing::whole_build("one"));
    installed_ = artifact_of(archive);
    // The file name, digest and size of the real archive replace the sample's before signing,
    // because the signature covers the dumped text.
    auto descriptor = core_updates::testing::descriptor_value("0.4.20");
    descriptor["artifact"]["file"] = installed_.file;
    descriptor["artifact"]["sha256"] = installed_.sha256;
    descriptor["artifact"]["bytes"] = installed_.bytes.size();
    descriptor["build_id"] = this_build_id();
    write_signed(installed_file(), core_updates::testing::signed_core(descriptor.dump()));
  }
};

}  // namespace vorlane_desktop::core_update_runtime::testing
