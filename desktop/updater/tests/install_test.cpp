/*
 * Drives install_archive from an archive on disk to a switched `current` link, on a fresh
 * InstallFixture for each scenario. A good archive must end as a new version folder with both
 * links moved; a refused one must leave the links and the versions folder as they were.
 * FaultFileSystem, put in place by ScopedFileSystem, records calls and named steps and can fail a
 * chosen call. That is how the tests tell a failure before the switch, which is an error, from one
 * after it, which is only a warning.
 */
#include <gtest/gtest.h>

#include "install_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_updater::testing {
namespace {

using vorlane_model::error::Result;

const std::string kFourthSha(64, 'd');

TEST(InstallTest, PlacesTheBuildAndSwitchesBothLinksInNamedSteps) {
  InstallFixture fixture;
  vorlane_testing::FaultFileSystem faults;
  {
    // In place for this one installation only, so the counts and steps below belong to it alone.
    const vorlane_model::fs::ScopedFileSystem installed(faults);
    const auto done = install_archive(fixture.layout(), fixture.request());
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->folder, kNextBuild);
    // Holds an error only when something failed after the switch; a clean run has none.
    EXPECT_EQ(done->left_behind, std::nullopt);
  }
  // Each folder is made and given its mode once, however many entries lie
  // below it: the temporary folder and the build's four; then those four,
  // both files and the build's top.
  EXPECT_EQ(faults.calls(vorlane_model::fs::FsCall::mkdir), 5U);
  EXPECT_EQ(faults.calls(vorlane_model::fs::FsCall::chmod), 7U);
  EXPECT_EQ(link_target(fixture.root, "current"), kNextBuild);
  EXPECT_EQ(link_target(fixture.root, "previous"), kFirstBuild);
  EXPECT_TRUE(whole_build_at(fixture.root, kNextBuild, "two"));
  EXPECT_TRUE(whole_build_at(fixture.root, kFirstBuild, "one"));
  // The order matters: `previous` is set before `current` moves, so a stop between the two still
  // leaves `current` on the old build.
  EXPECT_EQ(faults.steps(),
            (std::vector<std::string>{"core.install.extracted", "core.install.placed",
                                      "core.install.previous", "core.install.switched"}));
  // A third build: the first is named by neither link any more and goes.
  write_tar(fixture.archive, whole_build("three"));
  const std::string third = std::string("1.2.0+") + std::string(12, 'c');
  ASSERT_TRUE(install_archive(fixture.layout(), fixture.third_request()));
  EXPECT_EQ(link_target(fixture.root, "current"), third);
  EXPECT_EQ(link_target(fixture.root, "previous"), kNextBuild);
  EXPECT_EQ(names_in(fixture.root / "versions"), (std::vector<std::string>{kNextBuild, third}));
  // The lock file stays in the root between installations; it is not a sign of one that was cut
  // short.
  EXPECT_EQ(names_in(fixture.root),
            (std::vector<std::string>{"current", "install.lock", "previous", "versions"}));
}

// An archive that GNU tar made from a build folder: "./" names and the
// archive's own root entry, which is the form a release script gives.
TEST(InstallTest, InstallsAnArchiveThatGnuTarMade) {
  InstallFixture fixture;
  const auto build = fixture.folder / "build";
  // Used only to get a build tree on disk. Its folder name does not matter, as tar packs "." from
  // inside it and the installed name comes from the request.
  lay_out_first_build(build, "x+000000000000", "two");
  ASSERT_EQ(
      run_shell("tar --owner=0 --group=0 -C '" + (build / "versions/x+000000000000").string() +
                "' -czf '" + fixture.archive.string() + "' ."),
      0);
  ASSERT_TRUE(install_archive(fixture.layout(), fixture.request()));
  EXPECT_TRUE(whole_build_at(fixture.root, kNextBuild, "two"));
  EXPECT_EQ(link_target(fixture.root, "current"), kNextBuild);
}

// One archive that must be refused. The defaults let most rows give only entries, which are then
// judged under the ordinary limits; a row with its own limit lowers it so that a small archive is
// enough.
struct HostileCase {
  const char* what;
  std::vector<TarEntry> entries;
  ArchiveLimits limits{};
  Compression compression = Compression::gzip;
};

// Puts the extra entries behind a whole build, so the program and its resources are present and
// come first. Rows about a missing or unusable program list their entries alone instead.
std::vector<TarEntry> with(std::vector<TarEntry> entries) {
  auto build = whole_build("two");
  build.insert(build.end(), entries.begin(), entries.end());
  return build;
}

std::vector<HostileCase> hostile_cases() {
  // 4 MiB of zeros, used by the bomb rows below.
  const std::string zeros(4 << 20, '\0');
  std::vector<HostileCase> cases = {
      {"absolute name", with({{"/tmp/evil", EntryKind::file, 0644, "x", ""}})},
      {"parent part", with({{"../evil", EntryKind::file, 0644, "x", ""}})},
      {"inner parent part", with({{"share/../../evil", EntryKind::file, 0644, "x", ""}})},
      {"dot part", with({{"share/./x", EntryKind::file, 0644, "x", ""}})},
      {"empty part", with({{"share//x", EntryKind::file, 0644, "x", ""}})},
      {"symbolic link", with({{"share/link", EntryKind::symlink, 0777, "", "/etc/passwd"}})},
      {"hard link", with({{"share/hard", EntryKind::hardlink, 0644, "", "bin/vorlane"}})},
      {"fifo", with({{"share/fifo", EntryKind::fifo, 0644, "", ""}})},
      {"device", with({{"share/null", EntryKind::char_device, 0644, "", ""}})},
      {"mode 0777", with({{"share/x", EntryKind::file, 0777, "x", ""}})},
      {"setuid", with({{"share/x", EntryKind::file, 04755, "x", ""}})},
      {"writable by all", with({{"share/x", EntryKind::file, 0666, "x", ""}})},
      {"folder 0700", with({{"private/", EntryKind::folder, 0700, "", ""}})},
      {"a name twice", with({{"bin/vorlane", EntryKind::file, 0755, "again", ""}})},
      {"a file where a folder is", with({{"share", EntryKind::file, 0644, "x", ""}})},
      {"no program", {{"share/x", EntryKind::file, 0644, "x", ""}}},
      {"program not executable", {{"bin/vorlane", EntryKind::file, 0644, "#!/bin/sh\n", ""}}},
      {"program a folder", {{"bin/vorlane/", EntryKind::folder, 0755, "", ""}}},
      {"plain tar", whole_build("two"), {}, Compression::none},
      {"one file too large",
       with({{"share/big", EntryKind::file, 0644, "0123456789", ""}}),
       {.max_file_bytes = 9}},
      {"too many entries", whole_build("two"), {.max_entries = 5}},
      {"name too long", with({{"share/" + std::string(300, 'n'), EntryKind::file, 0644, "", ""}})},
  };
  // A tar bomb: megabytes of zeros that gzip keeps in a few kilobytes.
  std::vector<TarEntry> bomb = whole_build("two");
  // Four files of 4 MiB make 16 MiB against a total limit of 8 MiB; the second one together with
  // the build's own files already passes it.
  for (int i = 0; i < 4; ++i)
    bomb.push_back({"share/zero" + std::to_string(i), EntryKind::file, 0644, zeros, ""});
  cases.push_back({"tar bomb", bomb, {.max_total_bytes = 8 << 20}});
  return cases;
}

TEST(InstallTest, RefusesHostileArchivesAndLeavesCurrentAsItWas) {
  for (const auto& c : hostile_cases()) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new root, so nothing an earlier archive left can hide or cause a
    // failure here.
    InstallFixture fixture;
    write_tar(fixture.archive, c.entries, c.compression);
    const auto installed = install_archive(fixture.layout(), fixture.request(c.limits));
    ASSERT_FALSE(installed);
    // Every refusal gives the same code and message, whatever the reason; SCOPED_TRACE above tells
    // the cases apart.
    EXPECT_EQ(installed.error().code, "core_archive_invalid");
    EXPECT_EQ(installed.error().message, "Установочный архив Core отклонён");
    EXPECT_EQ(link_target(fixture.root, "current"), kFirstBuild);
    EXPECT_TRUE(whole_build_at(fixture.root, kFirstBuild, "one"));
    // Also shows that no unpacked temporary folder stays, and that "../evil", which from a folder
    // inside versions would land here, was not written.
    EXPECT_EQ(names_in(fixture.root / "versions"), std::vector<std::string>{kFirstBuild});
    // The lock was taken even for a refused archive, and no `previous` link was made.
    EXPECT_EQ(names_in(fixture.root),
              (std::vector<std::string>{"current", "install.lock", "versions"}));
    EXPECT_FALSE(std::filesystem::exists(fixture.folder / "evil"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/evil"));
  }
}

TEST(InstallTest, RefusesBytesThatAreNoArchiveAndRequestsThatNameNoBuild) {
  InstallFixture fixture;
  write_text(fixture.archive, "not an archive at all");
  EXPECT_EQ(install_archive(fixture.layout(), fixture.request()).error().code,
            "core_archive_invalid");
  // A good archive again, so the refusals that follow can only come from the request.
  write_tar(fixture.archive, whole_build("two"));
  auto request = fixture.request();
  // 64 hex digits but in upper case; the hash must be lower case, as it goes into the folder name.
  request.artifact_sha256 = std::string(64, 'B');
  EXPECT_EQ(install_archive(fixture.layout(), request).error().code, "core_archive_invalid");
  request = fixture.request();
  // Would give the folder name "../1.1.0+bbbbbbbbbbbb", which points out of versions.
  request.version = "../1.1.0";
  EXPECT_EQ(install_archive(fixture.layout(), request).error().code, "core_archive_invalid");
  // The running build again: its folder exists, so nothing is replaced.
  request = {fixture.archive, "1.0.0", std::string(64, 'a'), {}};
  // Not core_archive_invalid, as both archive and request are well formed. The archive holds
  // "two", so the check for "one" below would notice an overwritten build.
  EXPECT_EQ(install_archive(fixture.layout(), request).error().code, "io_error");
  EXPECT_TRUE(whole_build_at(fixture.root, kFirstBuild, "one"));
  EXPECT_EQ(names_in(fixture.root / "versions"), std::vector<std::string>{kFirstBuild});
  EXPECT_EQ(install_archive(fixture.layout(), {fixture.folder / "missing", "1.1.0", kNextSha, {}})
                .error()
                .code,
            "file_not_found");
}

// Once `current` names the new build, a failure after it (the root's flush
// behind the new link, the removal of what neither link names) leaves the
// build installed: the answer is success with that failure as its warning,
// and the next installation removes what was left.
TEST(InstallTest, AFailureAfterTheSwitchIsAWarningOfWhatWasLeftBehind) {
  using vorlane_model::fs::FsCall;
  // The fault is armed when the installation reaches `step` and then hits the first `call` of that
  // kind, so earlier calls of the same kind go through.
  struct Case {
    const char* what;
    bool third = false;  // the new build is 1.2.0, over 1.1.0 and 1.0.0
    const char* step;
    FsCall call;
  };
  for (const Case& c :
       {Case{"the root's flush behind `current`", false, "core.install.previous", FsCall::fsync},
        Case{"the listing of unlinked builds", false, "core.install.switched", FsCall::list},
        Case{"the removal of 1.0.0", true, "core.install.switched", FsCall::unlink}}) {
    SCOPED_TRACE(c.what);
    InstallFixture fixture;
    // 1.1.0 goes in without faults first. Installing 1.2.0 then leaves 1.0.0 named by neither
    // link, which gives the installer something to remove.
    if (c.third) {
      ASSERT_TRUE(install_archive(fixture.layout(), fixture.request()));
      write_tar(fixture.archive, whole_build("three"));
    }
    const auto request = c.third ? fixture.third_request() : fixture.request();
    const std::string name = c.third ? "1.2.0+cccccccccccc" : kNextBuild;
    vorlane_testing::FaultFileSystem faults;
    // Declared outside the block so that the result outlives the fault file system, which must be
    // gone before the next installation below.
    Result<Installed> installed;
    {
      const vorlane_model::fs::ScopedFileSystem seam(faults);
      faults.at_step(c.step, [&faults, &c] { faults.fail_call(1, EIO, c.call); });
      installed = install_archive(fixture.layout(), request);
    }
    // Proves that the fault was really met, and once; otherwise the case would say nothing about
    // the named call.
    ASSERT_EQ(faults.injected_failures(), 1U);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->folder, name);
    ASSERT_TRUE(installed->left_behind);
    EXPECT_EQ(installed->left_behind->code, "io_error");
    EXPECT_EQ(link_target(fixture.root, "current"), name);
    EXPECT_TRUE(whole_build_at(fixture.root, name, c.third ? "three" : "two"));
    if (c.third) {
      // The very first unlink failed, so 1.0.0 still has all its files.
      EXPECT_TRUE(whole_build_at(fixture.root, kFirstBuild, "one"));
    }
    // The next installation clears it first.
    write_tar(fixture.archive, whole_build("four"));
    // Now `name` becomes previous and 1.3.0 current, so each older folder must go: 1.0.0, and in
    // the third case 1.1.0 as well.
    ASSERT_TRUE(install_archive(fixture.layout(), {fixture.archive, "1.3.0", kFourthSha, {}}));
    EXPECT_EQ(names_in(fixture.root / "versions"),
              (std::vector<std::string>{name, "1.3.0+dddddddddddd"}));
  }
}

}  // namespace
}  // namespace vorlane_updater::testing
