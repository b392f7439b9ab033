// The Core self-update in the real program: a test program over the same
// library, laid out as an installation by scripts/install-local and started
// from <root>/current/bin/vorlane, whose channel is a loopback HTTPS host.
// The channel offers the next version, signed with the build's release key;
// its artefact is a stub build whose program records the arguments it was
// started with and whether the profile's and the module manager's locks were
// free, then ends. The Core tab offers "Обновить до {version}"; the click
// installs the release into the layout and restarts into it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core_updates/core_release_fixture.hpp"
#include "page_session.hpp"
#include "program_page_test.hpp"
#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop/core_updates/release_channel.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "vorlane_updater/endpoint.hpp"
#include "vorlane_updater/layout.hpp"
#include "vorlane_updater/minisign_sign.hpp"

namespace vorlane_desktop::page_tests {
namespace {

namespace fs = std::filesystem;
namespace json = vorlane_model::json;
namespace http_testing = vorlane_http::testing;
namespace minisign = vorlane_updater::minisign;
using vorlane_module_contracts::compatibility::kCoreTarget;
using vorlane_module_contracts::semver::Version;

// The stub build's program. A lock file that is not there is "missing", so
// that a lock the program never took cannot pass as taken.
constexpr const char* kStub = R"stub(#!/bin/sh
data="$XDG_DATA_HOME/vorlane"
{
  for argument in "$@"; do printf 'argument %s\n' "$argument"; done
  for lock in "$data/modules/manager.lock" "$data/profile/host.lock"; do
    if [ ! -e "$lock" ]; then state=missing
    elif flock -n "$lock" true; then state=taken
    else state=held; fi
    printf '%s %s\n' "$(basename "$lock")" "$state"
  done
} > "$VORLANE_TEST_STUB_RECORD.part"
mv "$VORLANE_TEST_STUB_RECORD.part" "$VORLANE_TEST_STUB_RECORD"
)stub";

std::string read_text(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The lines of a record that begin with `prefix`, without it.
std::vector<std::string> lines_after(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// The version after the running build's.
std::string next_version() {
  auto version = Version::parse(config::kVersion).value();
  ++version.patch;
  return version.text();
}

class CoreUpdatePageTest : public ProgramPageTest {
 protected:
  void SetUp() override {
    if (std::string missing = PageRig::missing_tool(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_NO_FATAL_FAILURE(start_loopback_host());
    ASSERT_NO_FATAL_FAILURE(lay_out_installation());
    installed_ = link_target("current");
    ASSERT_FALSE(installed_.empty());
    ASSERT_NO_FATAL_FAILURE(publish_release());
    ASSERT_NO_FATAL_FAILURE(open(PageRig::start_in_place(
        home_.path(), root() / "current/bin/vorlane",
        {"VORLANE_TEST_CORE_CHANNEL=" + base(),
         "VORLANE_TEST_CORE_KEY=" +
             vorlane_model::encoding::base64_encode(minisign::public_key_file(key_.public_key())),
         "VORLANE_TEST_CORE_CA=" + (home_ / "ca.pem").string(),
         "VORLANE_TEST_ARGUMENTS=" + arguments_file().string(),
         "VORLANE_TEST_STUB_RECORD=" + stub_record().string()})));
  }

  [[nodiscard]] fs::path root() const { return home_ / "installation"; }
  [[nodiscard]] fs::path arguments_file() const { return home_ / "arguments.txt"; }
  [[nodiscard]] fs::path stub_record() const { return home_ / "stub-record.txt"; }
  [[nodiscard]] std::string base() const { return server_->url("/Vorlane/core/qa/"); }
  [[nodiscard]] std::string path_of(const std::string& url) const {
    return url.substr(server_->url("").size());
  }

  // The test program with the build's starters, as scripts/install-local
  // lays a build out.
  void lay_out_installation() {
    const std::string command = "'" VORLANE_INSTALL_LOCAL
                                "' --program '" VORLANE_CORE_UPDATE_PROGRAM "' " +
                                quoted(root()) + " '" VORLANE_BUILD_DIR "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The version folder a link of the installation names.
  [[nodiscard]] std::string link_target(const std::string& link) const {
    auto layout = vorlane_updater::Layout::at_root(root());
    if (!layout) return "";
    auto folder = layout->linked_folder(link);
    return folder && *folder ? **folder : "";
  }

  // "{base}{version}/Vorlane-QA-{version}-{suffix}.json" on the host.
  [[nodiscard]] std::string descriptor_path() const {
    return core_updates::qa_descriptor_url(kCoreTarget, base(), *Version::parse(next_))
        .value()
        .pathname();
  }

  // The stub build as the release archive `file` in the home folder.
  void pack_stub_build(const std::string& file) {
    const auto stub = home_ / "release";
    write_text(stub / "bin/vorlane", kStub);
    fs::permissions(stub / "bin/vorlane", fs::perms(0755));
    fs::create_directories(stub / "share/vorlane/starter");
    const std::string tar = "tar -C " + quoted(stub) + " --owner=0 --group=0 -czf " +
                            quoted(home_ / file) + " bin share";
    ASSERT_EQ(std::system(tar.c_str()), 0) << tar;
    artifact_sha256_ = vorlane_model::fs::file_sha256(home_ / file).value();
  }

  // The stub build's archive, its signed descriptor, the updater's endpoint
  // and latest.json, each where the channel's rules put it. The archive
  // trickles, so the page is seen while it installs.
  void publish_release() {
    const std::string file = "Vorlane-QA-" + next_ + "-" +
                             std::string(core_updates::channel_suffix(kCoreTarget).value());
    ASSERT_NO_FATAL_FAILURE(pack_stub_build(file));
    const auto bytes = fs::file_size(home_ / file);
    const auto hash = minisign::hash_file(home_ / file, bytes).value();
    const std::string signature = vorlane_model::encoding::base64_encode(
        minisign::signature_file(minisign::sign_hash(key_, hash, "Vorlane " + next_)));
    const std::string artifact_url = base() + next_ + "/" + file;
    const std::string endpoint_url = base() + next_ + "/endpoint.json";

    auto descriptor = core_updates::testing::descriptor_value(next_);
    descriptor["artifact"] = {{"file", file}, {"sha256", artifact_sha256_}, {"bytes", bytes}};
    descriptor["updater"] = {{"version", next_},
                             {"url", artifact_url},
                             {"metadata_url", endpoint_url},
                             {"signature", signature}};
    const auto descriptor_file = home_ / "descriptor.json";
    write_text(descriptor_file, descriptor.dump());
    const std::string sign = "'" VORLANE_SIGN_PROGRAM
                             "' sign --kind core --key '" VORLANE_RELEASE_KEY
                             "' --key-id release1 " +
                             quoted(descriptor_file);
    ASSERT_EQ(std::system(sign.c_str()), 0) << sign;

    server_->answer(path_of(base() + "latest.json"),
                    {.body = json::Value{{"version", next_}}.dump()});
    server_->answer(descriptor_path(), {.body = read_text(descriptor_file)});
    server_->answer(descriptor_path() + ".sig",
                    {.body = read_text(descriptor_file.string() + ".sig")});
    server_->answer(path_of(endpoint_url),
                    {.body = vorlane_updater::endpoint_json({next_, artifact_url, signature})});
    server_->answer(path_of(artifact_url), {.body = read_text(home_ / file),
                                            .piece_bytes = 16,
                                            .piece_pause = std::chrono::milliseconds(120)});
  }

  // The Core tab with its offer, once the start's check has answered.
  void open_offer() {
    ASSERT_TRUE(page_->click("[data-action=open-settings]"));
    ASSERT_TRUE(page_->wait_for("document.querySelector('[data-action=core-settings]')"));
    ASSERT_TRUE(page_->click("[data-action=core-settings]"));
    ASSERT_TRUE(page_->wait_for(
        "document.querySelector('.core-update-controls .vl-button--attention')?.textContent"
        ".includes(" +
            json::Value("Обновить до " + next_).dump() + ")",
        40'000))
        << page_->text(".core-update");
  }

  minisign::SecretKey key_ = minisign::generate_key();
  std::string next_ = next_version();
  std::string installed_;
  std::string artifact_sha256_;
};

TEST_F(CoreUpdatePageTest, TheCoreTabOffersTheChannelsNewerRelease) {
  screenshot("core-update-start.png");
  ASSERT_NO_FATAL_FAILURE(open_offer());
  EXPECT_NE(page_->text(".core-update .core-module-details").find(next_), std::string::npos)
      << page_->text(".core-update");
  screenshot("core-update-offer.png");
  // The check read the channel only: nothing of the release's updater yet.
  std::vector<std::string> paths;
  for (const auto& request : server_->received()) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{path_of(base() + "latest.json"), descriptor_path(),
                                             descriptor_path() + ".sig"}));
}

TEST_F(CoreUpdatePageTest, ClickingTheOfferInstallsTheReleaseAndRestartsIntoIt) {
  ASSERT_NO_FATAL_FAILURE(open_offer());
  ASSERT_TRUE(page_->click(".core-update-controls .vl-button--attention"));
  ASSERT_TRUE(page_->wait_for(
      "document.querySelector('.core-update [role=status]')?.textContent === 'Обновление Основы…'"))
      << page_->text(".core-update");
  screenshot("core-update-installing.png");

  // The restart ends in the stub, which leaves its record.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(stub_record()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(stub_record())) << "the new build never started";
  const std::string record = read_text(stub_record());
  const auto arguments = lines_after(read_text(arguments_file()), "argument ");
  EXPECT_FALSE(arguments.empty());
  EXPECT_EQ(lines_after(record, "argument "), arguments) << record;
  EXPECT_EQ(lines_after(record, "manager.lock "), std::vector<std::string>{"taken"}) << record;
  EXPECT_EQ(lines_after(record, "host.lock "), std::vector<std::string>{"taken"}) << record;

  const auto next = vorlane_updater::version_folder_name(next_, artifact_sha256_);
  EXPECT_EQ(link_target("current"), next);
  EXPECT_EQ(link_target("previous"), installed_);
  EXPECT_EQ(read_text(root() / "versions" / next / "bin/vorlane"), kStub);
  EXPECT_TRUE(fs::exists(root() / "versions" / installed_ / "bin/vorlane"));
}

}  // namespace
}  // namespace vorlane_desktop::page_tests
