/*
 * Covers the way from a link to a started program. launch_url checks the address and hands it to a
 * spawner, which a recording double replaces so that no browser opens. The process tests then
 * start real programs to see that children are collected, that the reaper does not block and that
 * stray descriptors are not inherited. The last tests cover the choice of donation page and the
 * check of its address.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recording_spawner.hpp"
#include "vorlane_desktop/commands/shell_commands.hpp"
#include "vorlane_desktop/shell/launch_url.hpp"
#include "vorlane_desktop/shell/process_spawner.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::shell {
namespace {

using vorlane_desktop::testing::RecordingSpawner;

// Only an http or https address with a host reaches the spawner, whoever
// hands it over; everything else is refused before anything starts.
TEST(LaunchUrlTest, OnlyWebAddressesWithAHostReachTheOpener) {
  struct Row {
    const char* input;
    const char* launched;  // null: refused
  };
  const Row rows[] = {
      {"https://example.org/a?b=c#d", "https://example.org/a?b=c#d"},
      {"HTTP://Example.ORG", "http://example.org/"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"https://user:pw@example.org/", "https://user:pw@example.org/"},
      {"file:///etc/passwd", nullptr},
      {"file://host/share", nullptr},
      {"javascript:alert(1)", nullptr},
      {"mailto:someone@example.org", nullptr},
      {"data:text/html,<b>x</b>", nullptr},
      {"ftp://example.org/file", nullptr},
      {"vorlane://app/index.html", nullptr},
      {"smb://server/share", nullptr},
      {"x-scheme-handler:evil", nullptr},
  };
  for (const Row& row : rows) {
    // Every row must parse, so that a refusal below comes from launch_url and not from the parser.
    auto address = vorlane_model::url::parse(row.input);
    ASSERT_TRUE(address) << row.input;
    // A new one for each row, so that its calls belong to this row alone.
    RecordingSpawner spawner;
    auto launched = launch_url(*address, spawner);
    if (row.launched == nullptr) {
      ASSERT_FALSE(launched) << row.input;
      EXPECT_EQ(launched.error().code, "unsafe_external_url") << row.input;
      EXPECT_EQ(launched.error().message, "Неподдерживаемая внешняя ссылка") << row.input;
      EXPECT_TRUE(spawner.calls.empty()) << row.input;
      continue;
    }
    ASSERT_TRUE(launched) << row.input;
    ASSERT_EQ(spawner.calls.size(), 1u) << row.input;
    EXPECT_EQ(spawner.calls[0].first, "/usr/bin/xdg-open");
    EXPECT_EQ(spawner.calls[0].second, row.launched);
  }
}

// A missing opener is named to the user; other failures to start it keep
// the file-system conversion.
TEST(LaunchUrlTest, AMissingOpenerIsToldApartFromOtherStartFailures) {
  struct Row {
    int error_number;
    const char* code;
    const char* message;
  };
  const Row rows[] = {
      {ENOENT, "opener_missing",
       "Не найдена программа для открытия ссылок: установите пакет xdg-utils"},
      {EACCES, "permission_denied", "Не удалось прочитать или записать локальные данные"},
      {EIO, "io_error", "Не удалось прочитать или записать локальные данные"},
  };
  const auto address = vorlane_model::url::parse("https://example.org/");
  ASSERT_TRUE(address);
  // Just the missing program gets a code of its own: ENOENT turns into opener_missing, while
  // EACCES stays permission_denied with the general message.
  for (const Row& row : rows) {
    RecordingSpawner spawner;
    spawner.failure = vorlane_model::error::AppError::from_errno(row.error_number);
    auto launched = launch_url(*address, spawner);
    ASSERT_FALSE(launched) << row.code;
    EXPECT_EQ(launched.error().code, row.code);
    EXPECT_EQ(launched.error().message, row.message);
    // Trying again would not help in any of these cases, so none is offered as retryable.
    EXPECT_FALSE(launched.error().retryable) << row.code;
  }
}

// An exited child keeps its /proc entry until someone waits for it, so this sees zombies as well
// as running processes.
bool process_exists(pid_t pid) {
  return std::filesystem::exists("/proc/" + std::to_string(pid));
}

TEST(ChildReaperTest, AStartedChildIsCollectedAndLeavesNoZombie) {
  ChildReaper reaper;
  auto child = start_child("/bin/true", "https://example.org/");
  ASSERT_TRUE(child) << child.error();
  reaper.adopt(*child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The child is collected in the background, so the test polls, for 30 seconds at most, so that a
  // fault fails the test instead of hanging it.
  while (reaper.pending() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(reaper.pending(), 0u);
  // With -1 and ECHILD the system says that this is no longer a child of ours: the reaper has
  // already waited for it.
  EXPECT_EQ(::waitpid(*child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "already collected";
  EXPECT_FALSE(process_exists(*child)) << "no zombie entry left";
}

// The spawner by itself reports file_not_found. Naming the missing opener is left to launch_url,
// as the test above shows.
TEST(ChildReaperTest, AProgramThatCannotStartIsAFileError) {
  PosixSpawner spawner;
  auto started = spawner.spawn("/nonexistent/opener", "https://example.org/");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, "file_not_found");
  EXPECT_EQ(started.error().message, "Не удалось прочитать или записать локальные данные");
}

// A child that outlives the reaper does not hold up its destruction.
TEST(ChildReaperTest, DroppingTheReaperDoesNotWaitForARunningChild) {
  // Sleeps for 5 seconds, longer than the 3 allowed below, so a destructor that waited for it
  // would fail the test.
  auto child = start_child("/bin/sleep", "5");
  ASSERT_TRUE(child);
  const auto started = std::chrono::steady_clock::now();
  {
    ChildReaper reaper;
    reaper.adopt(*child);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  ::kill(*child, SIGKILL);
  ::waitpid(*child, nullptr, 0);
}

// A library may open descriptors without close-on-exec (libcurl's internal
// socket pairs); the opener gets the standard streams and nothing else.
TEST(ChildReaperTest, AChildGetsOnlyTheStandardStreams) {
  vorlane_testing::TestFolder folder;
  const auto script = folder / "list-fds";
  // The temporary stream closes at the end of this statement. A script still open for writing
  // could be refused with ETXTBSY when started. In it, $$ is the shell's own process, so the
  // listing shows what the child was given.
  std::ofstream(script) << "#!/bin/sh\nls /proc/$$/fd > \"$1\"\n";
  // Includes the right to execute, without which the script could not start.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::array<int, 2> ends{};
  ASSERT_EQ(::pipe(ends.data()), 0);
  // F_DUPFD picks the lowest free number from 100 up and leaves close-on-exec off, so the copy
  // would pass to a child unless start_child prevents it. The high number keeps it clear of
  // descriptors that the shell opens for itself.
  const int inheritable = ::fcntl(ends[0], F_DUPFD, 100);
  ASSERT_GE(inheritable, 100);
  auto child = start_child(script, (folder / "fds").string());
  ASSERT_TRUE(child) << child.error();
  int status = 0;
  // No reaper is involved here; the test waits itself, so the list is complete before it is read.
  ASSERT_EQ(::waitpid(*child, &status, 0), *child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream listed(folder / "fds");
  std::set<std::string> fds;
  for (std::string fd; listed >> fd;) fds.insert(fd);
  for (const char* standard : {"0", "1", "2"}) EXPECT_TRUE(fds.contains(standard)) << standard;
  // The set is not compared as a whole, because the shell may hold further descriptors of its own,
  // such as the script it is reading.
  EXPECT_FALSE(fds.contains(std::to_string(inheritable)));
  for (const int fd : {ends[0], ends[1], inheritable}) ::close(fd);
}

}  // namespace
}  // namespace vorlane_desktop::shell

namespace vorlane_desktop::commands {
namespace {

TEST(DonationUrlTest, TheLanguageChoosesThePage) {
  struct Row {
    std::optional<std::string> language;
    std::string_view page;
  };
  // The match is exact: "en" gives the English page, while "EN", "en-US", an empty string and no
  // language at all fall back to the other one.
  const Row rows[] = {
      {"en", kDonationPages.english},  {"ru", kDonationPages.fallback},
      {"EN", kDonationPages.fallback}, {"en-US", kDonationPages.fallback},
      {"", kDonationPages.fallback},   {std::nullopt, kDonationPages.fallback},
  };
  for (const Row& row : rows) {
    auto address = donation_url(row.language);
    ASSERT_TRUE(address) << row.language.value_or("<none>");
    EXPECT_EQ(address->href(), row.page) << row.language.value_or("<none>");
  }
}

// A page must be https, carry neither user name nor password, and parse as an address. The rows
// break these rules one way or another and get the same error.
TEST(DonationUrlTest, ABuiltInAddressThatIsNoPlainHttpsPageIsRefused) {
  for (const char* page :
       {"http://example.org/donate", "https://user@example.org/donate",
        "https://:secret@example.org/", "not a url", "mailto:x@example.org", "file:///donate"}) {
    // Both pages get the bad address, so the result does not depend on which one the language
    // picks.
    auto address = donation_url(std::nullopt, DonationPages{page, page});
    ASSERT_FALSE(address) << page;
    EXPECT_EQ(address.error().code, "donation_unavailable") << page;
    EXPECT_EQ(address.error().message, "Некорректная ссылка для пожертвований") << page;
  }
}

}  // namespace
}  // namespace vorlane_desktop::commands
