#include <gtest/gtest.h>

#include "install_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_updater::testing {
namespace {

TEST(InstallTest, PlacesTheBuildAndSwitchesBothLinksInNamedSteps) {
  InstallFixture fixture;
  vorlane_testing::FaultFileSystem faults;
  {
    const vorlane_model::fs::ScopedFileSystem installed(faults);
    ASSERT_EQ(install_archive(fixture.layout(), fixture.request()).value(), kNextBuild);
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
  EXPECT_EQ(names_in(fixture.root), (std::vector<std::string>{"current", "previous", "versions"}));
}

// An archive that GNU tar made from a build folder: "./" names and the
// archive's own root entry, which is the form a release script gives.
TEST(InstallTest, InstallsAnArchiveThatGnuTarMade) {
  InstallFixture fixture;
  const auto build = fixture.folder / "build";
  lay_out_first_build(build, "x+000000000000", "two");
  ASSERT_EQ(
      run_shell("tar --owner=0 --group=0 -C '" + (build / "versions/x+000000000000").string() +
                "' -czf '" + fixture.archive.string() + "' ."),
      0);
  ASSERT_TRUE(install_archive(fixture.layout(), fixture.request()));
  EXPECT_TRUE(whole_build_at(fixture.root, kNextBuild, "two"));
  EXPECT_EQ(link_target(fixture.root, "current"), kNextBuild);
}

struct HostileCase {
  const char* what;
  std::vector<TarEntry> entries;
  ArchiveLimits limits{};
  Compression compression = Compression::gzip;
};

std::vector<TarEntry> with(std::vector<TarEntry> entries) {
  auto build = whole_build("two");
  build.insert(build.end(), entries.begin(), entries.end());
  return build;
}

std::vector<HostileCase> hostile_cases() {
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
  for (int i = 0; i < 4; ++i)
    bomb.push_back({"share/zero" + std::to_string(i), EntryKind::file, 0644, zeros, ""});
  cases.push_back({"tar bomb", bomb, {.max_total_bytes = 8 << 20}});
  return cases;
}

TEST(InstallTest, RefusesHostileArchivesAndLeavesCurrentAsItWas) {
  for (const auto& c : hostile_cases()) {
    SCOPED_TRACE(c.what);
    InstallFixture fixture;
    write_tar(fixture.archive, c.entries, c.compression);
    const auto installed = install_archive(fixture.layout(), fixture.request(c.limits));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().code, "core_archive_invalid");
    EXPECT_EQ(installed.error().message, "Установочный архив Core отклонён");
    EXPECT_EQ(link_target(fixture.root, "current"), kFirstBuild);
    EXPECT_TRUE(whole_build_at(fixture.root, kFirstBuild, "one"));
    EXPECT_EQ(names_in(fixture.root / "versions"), std::vector<std::string>{kFirstBuild});
    EXPECT_EQ(names_in(fixture.root), (std::vector<std::string>{"current", "versions"}));
    EXPECT_FALSE(std::filesystem::exists(fixture.folder / "evil"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/evil"));
  }
}

TEST(InstallTest, RefusesBytesThatAreNoArchiveAndRequestsThatNameNoBuild) {
  InstallFixture fixture;
  write_text(fixture.archive, "not an archive at all");
  EXPECT_EQ(install_archive(fixture.layout(), fixture.request()).error().code,
            "core_archive_invalid");
  write_tar(fixture.archive, whole_build("two"));
  auto request = fixture.request();
  request.artifact_sha256 = std::string(64, 'B');
  EXPECT_EQ(install_archive(fixture.layout(), request).error().code, "core_archive_invalid");
  request = fixture.request();
  request.version = "../1.1.0";
  EXPECT_EQ(install_archive(fixture.layout(), request).error().code, "core_archive_invalid");
  // The running build again: its folder exists, so nothing is replaced.
  request = {fixture.archive, "1.0.0", std::string(64, 'a'), {}};
  EXPECT_EQ(install_archive(fixture.layout(), request).error().code, "io_error");
  EXPECT_TRUE(whole_build_at(fixture.root, kFirstBuild, "one"));
  EXPECT_EQ(names_in(fixture.root / "versions"), std::vector<std::string>{kFirstBuild});
  EXPECT_EQ(install_archive(fixture.layout(), {fixture.folder / "missing", "1.1.0", kNextSha, {}})
                .error()
                .code,
            "file_not_found");
}

}  // namespace
}  // namespace vorlane_updater::testing
