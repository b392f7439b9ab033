#include "vorlane_desktop/shell/relaunch_program.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::shell {
namespace {

namespace stdfs = std::filesystem;

std::string read_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_program(const stdfs::path& path, const std::string& script) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << script;
  stdfs::permissions(path, stdfs::perms(0755));
}

// Runs relaunch_program in a child with its output in `output`; answers the
// child's exit status (91 when the exec failed).
int relaunch_in_child(const std::vector<std::string>& arguments, const stdfs::path& running,
                      const stdfs::path& output) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(90);
    (void)relaunch_program(arguments, running);
    ::_exit(91);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// After an installation switched `current`, the running program is the old
// build: the restart must start the one `current` names, with the same
// arguments.
TEST(RelaunchProgramTest, InALayoutTheBuildThatCurrentNamesStarts) {
  vorlane_testing::TestFolder folder;
  const auto root = folder / "root";
  const auto old_program = root / "versions/1.0.0+aaaaaaaaaaaa/bin/vorlane";
  write_program(old_program, "#!/bin/sh\necho old\n");
  write_program(root / "versions/1.1.0+bbbbbbbbbbbb/bin/vorlane",
                "#!/bin/sh\nprintf '%s|' new \"$@\"\n");
  stdfs::create_directory_symlink("versions/1.1.0+bbbbbbbbbbbb", root / "current");
  const auto output = folder / "output";
  EXPECT_EQ(relaunch_in_child({"vorlane", "--profile", "a b"}, old_program, output), 0);
  EXPECT_EQ(read_text(output), "new|--profile|a b|");
}

// Outside a layout the same program runs again: here the test program,
// asked to list this test.
TEST(RelaunchProgramTest, OutsideALayoutTheSameProgramStartsAgain) {
  vorlane_testing::TestFolder folder;
  const auto plain = folder / "bin/vorlane";
  write_program(plain, "#!/bin/sh\necho plain\n");
  const auto output = folder / "output";
  EXPECT_EQ(relaunch_in_child({"self", "--gtest_list_tests",
                               "--gtest_filter=RelaunchProgramTest.OutsideALayout*"},
                              plain, output),
            0);
  EXPECT_NE(read_text(output).find("OutsideALayoutTheSameProgramStartsAgain"), std::string::npos)
      << read_text(output);
}

}  // namespace
}  // namespace vorlane_desktop::shell
