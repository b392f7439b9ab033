/*
 * Takes the two locks of a profile folder, first twice within one process and then from a parent
 * and a forked child. The transition lock comes first and is moved into the call that adds the
 * host lock, so a caller that wants both must keep that order. Conflicts come back as error values
 * with one shared code, profile_in_use, and only the message tells which of the two locks was
 * held.
 */
#include "vorlane_host/profile/profile_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::profile_lock {
namespace {

constexpr const char* kTransitionBusy = "Профиль занят другой операцией";
constexpr const char* kHostBusy = "Профиль уже открыт другим экземпляром Vorlane";

TEST(ProfileLockTest, ConflictsWithinOneProcess) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "profile";
  std::filesystem::create_directories(profile);

  auto first = transition_lock(profile);
  ASSERT_TRUE(first) << first.error();
  auto second = transition_lock(profile);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, "profile_in_use");
  EXPECT_EQ(second.error().message, kTransitionBusy);
  // The same folder reached through another spelling of its parent.
  auto other_spelling = transition_lock(folder.path() / "." / "profile");
  ASSERT_FALSE(other_spelling);

  // The transition lock is handed over by move, so from here on only `locks` holds it and `first`
  // must not be used again.
  auto locks = profile_lock_with_transition(profile, std::move(*first));
  ASSERT_TRUE(locks) << locks.error();
  EXPECT_TRUE(locks->host.valid());
  EXPECT_TRUE(locks->transition.valid());

  // A second host lock fails and closes the transition lock it was given.
  locks->transition.reset();
  auto transition = transition_lock(profile);
  ASSERT_TRUE(transition);
  auto again = profile_lock_with_transition(profile, std::move(*transition));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "profile_in_use");
  EXPECT_EQ(again.error().message, kHostBusy);
  EXPECT_TRUE(transition_lock(profile)) << "a failed host lock frees the transition lock";

  // The lock file lies beside the profile, under a name derived from the folder's name, not inside
  // the profile.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / (*transition_name(profile) + ".lock")));
}

TEST(ProfileLockTest, RefusesPathsWithoutParentOrName) {
  auto root = transition_lock("/");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().code, "invalid_profile");
  EXPECT_EQ(root.error().message, "У профиля нет родителя");
}

TEST(ProfileLockTest, ConflictsAcrossProcessesAndFreesWithTheProcess) {
  vorlane_testing::TestFolder folder;
  auto profile = folder / "profile";
  std::filesystem::create_directories(profile);
  // One pipe per direction keeps the processes in step: the child reports that it holds its locks,
  // and the parent tells it when to leave.
  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto transition = transition_lock(profile);
    auto locks = transition ? profile_lock_with_transition(profile, std::move(*transition))
                            : std::unexpected(transition.error());
    char ready = locks ? 'y' : 'n';
    (void)!::write(to_parent[1], &ready, 1);
    char done;
    (void)!::read(to_child[0], &done, 1);
    ::_exit(0);  // the locks go with the process, closed or not
  }
  // Blocks until the child has tried for both locks; without this wait the parent could ask first
  // and win.
  char ready = 0;
  ASSERT_EQ(::read(to_parent[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'y');
  auto busy = transition_lock(profile);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, kTransitionBusy);

  char done = 'd';
  ASSERT_EQ(::write(to_child[1], &done, 1), 1);
  int status = 0;
  // Reaping the child before the retry makes sure that its locks have gone.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  auto transition = transition_lock(profile);
  ASSERT_TRUE(transition) << "lock files left behind do not block";
  EXPECT_TRUE(profile_lock_with_transition(profile, std::move(*transition)));
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
}

}  // namespace
}  // namespace vorlane_host::profile_lock
