// Backup, restore and relocation under injected faults: every file-system
// call failed in turn, a disk that fills up, failed flushes, a crash at every
// named step and SIGKILL at random moments. After each run the profile must
// be consistent and hold every file of its last good state, byte for byte.
// Each test prints its rows of the matrix ("[matrix] ...").

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "profile_fixture.hpp"
#include "vorlane_host/profile/backup.hpp"
#include "vorlane_host/profile/backup_verification.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_host/profile/relocation.hpp"
#include "vorlane_host/profile/restore.hpp"
#include "vorlane_host/profile/transition_name.hpp"
#include "vorlane_host/profile/transition_recovery.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::profile_upgrade {
namespace {

namespace stdfs = std::filesystem;
using profile_test::capabilities;
using profile_test::count_prefixed;
using profile_test::snapshot;
using profile_test::Tree;
using profile_test::tree_difference;
using vorlane_model::fs::FsCall;
using vorlane_model::fs::ScopedFileSystem;
using vorlane_testing::FaultFileSystem;

// A small profile: the matrix runs every operation hundreds of times.
void make_small_profile(const stdfs::path& profile, const std::string& words) {
  // The ASSERT macros below return from this helper only; the calling test goes on after a
  // failure.
  stdfs::create_directories(profile);
  {
    // The block closes the catalog before anyone takes a snapshot or copies the folder, so no open
    // connection can change the files in between.
    auto catalog = vorlane_storage::catalog::Catalog::open(profile);
    ASSERT_TRUE(catalog);
    ASSERT_TRUE(catalog->save_job(
        "job-a", profile_test::import_job("job-a", profile, "ru.brindlow.import.dsl")));
    ASSERT_TRUE(vorlane_storage::user_data::UserData::open(profile));
  }
  // Plain text in spite of the name: the checks compare these files by bytes and never open them
  // as databases. Doubling the words makes this content differ from the staging file.
  profile_test::write_file(profile / "packages/en-ru/v1/content.sqlite", words + words);
  profile_test::write_file(profile / "staging/job-a/input/words.dsl", words);
}

// One operation under test on a fresh copy of its scene.
struct Scenario {
  std::string name;
  // Copies the scene into `folder` (the profile is `folder/profile`).
  std::function<void(const stdfs::path& folder)> prepare;
  // Runs with the fault seam installed, perhaps in a forked child. Only the returned result
  // reaches `check`, so anything the operation made has to be found again on disk.
  std::function<vorlane_model::error::Result<void>(const stdfs::path& folder)> run;
  // Checks the folder after a failed, finished or killed run; `crashed`
  // admits the leftovers the process could not remove.
  std::function<void(const stdfs::path& folder, bool succeeded, bool crashed)> check;
};

// What one undisturbed run does. The counts are the upper bounds of the loops in `run_matrix`, and
// `steps` lists the places where a child can be stopped.
struct Learned {
  std::size_t calls = 0, writes = 0, fsyncs = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> steps;
};

// Runs the scenario once with the fault seam installed but no fault set, to count its calls.
// Numbering carries over to later runs because each starts from the same scene and `prepare` stays
// outside the seam here as well as there.
Learned learn(const Scenario& scenario) {
  vorlane_testing::TestFolder folder;
  scenario.prepare(folder.path());
  FaultFileSystem faults;
  Learned learned;
  {
    ScopedFileSystem installed(faults);
    auto outcome = scenario.run(folder.path());
    EXPECT_TRUE(outcome) << scenario.name << outcome.error();
  }
  learned.calls = faults.calls();
  learned.writes = faults.calls(FsCall::write);
  learned.fsyncs = faults.calls(FsCall::fsync);
  learned.bytes = faults.bytes_written();
  std::set<std::string> seen;
  // The set only detects repeats, the vector keeps the order of first appearance: steps a, b, a
  // are learned as a, b.
  for (const auto& step : faults.steps()) {
    if (seen.insert(step).second) learned.steps.push_back(step);
  }
  return learned;
}

// Runs once with `arm` setting the fault; returns whether the run failed.
// A dead disk (`dead`) also fails the clean-up, which may then leave what a
// crash leaves.
bool run_with(const Scenario& scenario, const std::function<void(FaultFileSystem&)>& arm,
              bool dead = false) {
  // Every run gets its own folder, so damage from one fault cannot leak into the next.
  vorlane_testing::TestFolder folder;
  scenario.prepare(folder.path());
  FaultFileSystem faults;
  // Declared outside the block so that it outlives the seam: `check` must read the disk through
  // the ordinary file system, or the armed fault could hit the checks themselves.
  vorlane_model::error::Result<void> outcome;
  {
    ScopedFileSystem installed(faults);
    // Armed after `prepare`, so call 1 is the first call of the operation and not of the scene's
    // set-up.
    arm(faults);
    outcome = scenario.run(folder.path());
  }
  // A run that succeeds in spite of its fault is acceptable. `check` is told which way it went and
  // judges the folder accordingly.
  scenario.check(folder.path(), outcome.has_value(), dead);
  return !outcome;
}

// Forks a child that runs the scenario and is killed by `arm` (a stop step)
// or by the parent after `delay`; then checks what the child left.
// Returns whether the child was killed before it finished.
bool run_killed(const Scenario& scenario, const std::function<void(FaultFileSystem&)>& arm,
                std::optional<std::chrono::microseconds> delay) {
  vorlane_testing::TestFolder folder;
  scenario.prepare(folder.path());
  pid_t child = ::fork();
  EXPECT_GE(child, 0);
  // EXPECT does not leave the function, so this return is needed: a pid of -1 passed to `kill`
  // would signal every process the user may signal.
  if (child < 0) return false;
  if (child == 0) {
    // The child installs its own seam, which leaves the parent's file system alone. It ends with
    // `_exit`, which runs no destructors and flushes no inherited output buffers, so its copy of
    // `folder` cannot clean up what the parent is about to check.
    FaultFileSystem faults;
    ScopedFileSystem installed(faults);
    arm(faults);
    auto outcome = scenario.run(folder.path());
    ::_exit(outcome ? 0 : 1);
  }
  // Without a delay the parent just waits, and the armed step has to end the child. With one, the
  // child may already be done; the signal is then harmless, since its pid stays reserved until
  // `waitpid` collects it.
  if (delay) {
    std::this_thread::sleep_for(*delay);
    ::kill(child, SIGKILL);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  // Only exit code 0 counts as finished. Death by signal and exit code 1 both reach `check` as not
  // succeeded and crashed, which admits leftovers.
  const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  scenario.check(folder.path(), finished, !finished);
  return !finished;
}

// What the printed rows say: the checks of every run so far held, or not.
const char* verdict() {
  return ::testing::Test::HasFailure() ? "CHECKS FAILED, see above" : "consistent";
}

// Learns the size of the operation first, then repeats it once per fault, prints a row per kind of
// fault and finishes with real kills. The checks inside the runs decide the test; the counts of
// failed and succeeded runs are only printed.
void run_matrix(const Scenario& scenario) {
  const Learned learned = learn(scenario);
  // With no calls counted, the loops below would be empty and the matrix would pass without
  // testing anything.
  ASSERT_GT(learned.calls, 0u);
  auto row = [&](const std::string& fault, std::size_t runs, std::size_t failed) {
    std::printf(
        "[matrix] %-10s | %-34s | %4zu runs | %4zu failed cleanly, %4zu succeeded | "
        "%s\n",
        scenario.name.c_str(), fault.c_str(), runs, failed, runs - failed, verdict());
  };
  std::size_t failed = 0;
  // Calls are numbered from 1, hence the inclusive bound. `run_with` returns true for a failed
  // run, which adds one to `failed`.
  for (std::size_t n = 1; n <= learned.calls; ++n)
    failed += run_with(scenario, [n](FaultFileSystem& f) { f.fail_call(n, EIO); });
  row("EIO on call n, every n", learned.calls, failed);

  failed = 0;
  // Here n counts writes alone: n = 2 fails the second write, however many other calls come before
  // it.
  for (std::size_t n = 1; n <= learned.writes; ++n)
    failed +=
        run_with(scenario, [n](FaultFileSystem& f) { f.fail_call(n, ENOSPC, FsCall::write); });
  row("ENOSPC on write n, every n", learned.writes, failed);

  failed = 0;
  for (std::size_t n = 1; n <= learned.fsyncs; ++n)
    failed += run_with(scenario, [n](FaultFileSystem& f) { f.fail_fsync(n, EIO); });
  row("EIO on fsync n, every n", learned.fsyncs, failed);

  failed = 0;
  // For 1000 learned bytes the limits are 0, 1, 500 and 999, so the disk fills at the very start,
  // early on, half-way and just before the last byte.
  const std::uint64_t limits[] = {0, 1, learned.bytes / 2, learned.bytes - 1};
  for (std::uint64_t limit : limits)
    failed += run_with(scenario, [limit](FaultFileSystem& f) { f.fail_writes_after(limit); });
  row("disk full after 0, 1, half, all-1 B", std::size(limits), failed);

  failed = 0;
  // Every seventh call keeps the row short. The run count in the row is the quotient rounded up:
  // 15 calls give n = 1, 8, 15, and (15 + 6) / 7 is 3. The `true` inside the lambda makes the
  // error persist; the last one tells `run_with` that the clean-up fails too.
  for (std::size_t n = 1; n <= learned.calls; n += 7)
    failed += run_with(
        scenario, [n](FaultFileSystem& f) { f.fail_call(n, EIO, std::nullopt, true); }, true);
  row("dead disk from call n (sticky EIO)", (learned.calls + 6) / 7, failed);

  // The learned run passed each of these steps, so a child that finishes means the step was not
  // reached again or did not stop it.
  for (const auto& step : learned.steps) {
    bool killed = run_killed(
        scenario, [step](FaultFileSystem& f) { f.stop_at_step(step); }, std::nullopt);
    EXPECT_TRUE(killed) << step;
  }
  std::printf("[matrix] %-10s | %-34s | %4zu runs | every step: %s\n", scenario.name.c_str(),
              "SIGKILL at each named step", learned.steps.size(),
              [&] {
                std::string all;
                for (const auto& step : learned.steps) all += step + " ";
                return all;
              }()
                  .c_str());

  // The duration of one run, measured, bounds the random moments.
  auto started = std::chrono::steady_clock::now();
  {
    vorlane_testing::TestFolder folder;
    scenario.prepare(folder.path());
    // Restarts the clock, so that copying the scene does not count towards the duration.
    started = std::chrono::steady_clock::now();
    (void)scenario.run(folder.path());
  }
  // Read after the block, so the span also covers the destruction of `folder`. The longest delays
  // can therefore outlast the operation, which is why the row has a count for children that
  // finished first.
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  // The fixed seed repeats the same random sequence, but the delays scale with the measured span,
  // so the exact moments still vary between executions.
  std::mt19937 random(20261222);
  constexpr int kRandomKills = 25;
  std::size_t killed = 0;
  for (int i = 0; i < kRandomKills; ++i) {
    auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, span)(random));
    // Nothing is armed: the only fault is the parent's signal after `delay`.
    killed += run_killed(
        scenario, [](FaultFileSystem&) {}, delay);
  }
  std::printf(
      "[matrix] %-10s | %-34s | %4d runs | %4zu killed mid-way, %4zu finished first | "
      "%s\n",
      scenario.name.c_str(), "SIGKILL at random moments", kRandomKills, killed,
      kRandomKills - killed, verdict());
}

// Backups lie beside the profile, not inside it, so snapshots of the profile do not include them.
stdfs::path backup_root_of(const stdfs::path& profile) {
  return profile.parent_path() / (*profile_lock::transition_name(profile) + ".backups");
}

// Every finished backup in a root reads back and verifies.
void expect_backups_complete(const stdfs::path& root, bool crashed) {
  // No root is a valid outcome: the run ended before it was created.
  if (!stdfs::exists(root)) return;
  for (const auto& entry : stdfs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    // Only a crash may leave a temporary folder, and its content is not examined. Every other
    // entry claims to be a finished backup and must verify, even after a kill.
    if (name.starts_with(".profile-backup-")) {
      EXPECT_TRUE(crashed) << "a failed backup removes its temporary folder";
      continue;
    }
    auto receipt = read_profile_backup(entry.path());
    EXPECT_TRUE(receipt) << name << " " << receipt.error();
  }
}

// Hundreds of runs: their folders live in memory where the system has a
// memory file system, so real flushes cost nothing. The faults are the
// seam's either way.
class FaultMatrixTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the variable is set before the first folder is made. It stays
  // set for the rest of the process.
  void SetUp() override {
    if (stdfs::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
  }
};

TEST_F(FaultMatrixTest, Backup) {
  // Static because the check lambda captures nothing and can still read it.
  static Tree original;
  vorlane_testing::TestFolder scene;
  make_small_profile(scene / "profile", "#NAME old");
  original = snapshot(scene / "profile");
  const stdfs::path scene_root = scene.path();
  Scenario backup{"backup",
                  [&](const stdfs::path& folder) {
                    stdfs::copy(scene_root, folder, stdfs::copy_options::recursive);
                  },
                  [](const stdfs::path& folder) -> vorlane_model::error::Result<void> {
                    auto made = backup_locked(folder / "profile", capabilities(), {});
                    if (!made) return std::unexpected(made.error());
                    return {};
                  },
                  [](const stdfs::path& folder, bool, bool crashed) {
                    auto profile = folder / "profile";
                    // Compared before the preparation below, which may change the profile and so
                    // hide damage done by the backup.
                    EXPECT_EQ(tree_difference(original, snapshot(profile)), "");
                    expect_backups_complete(backup_root_of(profile), crashed);
                    // The next start must succeed whatever was left behind, including after a
                    // kill.
                    EXPECT_TRUE(prepare_profile_upgrade(profile, capabilities(), {}));
                  }};
  run_matrix(backup);
}

TEST_F(FaultMatrixTest, Restore) {
  static Tree old_profile;
  static Tree restored;
  vorlane_testing::TestFolder scene;
  // The two profiles are built from different words, so a result can match the old state or the
  // restored one, but not both.
  make_small_profile(scene / "source", "#NAME restored");
  auto made = backup_locked(scene / "source", capabilities(), {});
  ASSERT_TRUE(made);
  stdfs::copy(made->folder, scene / "backup", stdfs::copy_options::recursive);
  restored = snapshot(scene / "backup");
  // The receipt describes the backup and is not part of the profile, so a restored profile must
  // not contain it.
  restored.erase("backup.json");
  make_small_profile(scene / "profile", "#NAME old");
  old_profile = snapshot(scene / "profile");
  const stdfs::path scene_root = scene.path();
  Scenario restore{
      "restore",
      [&](const stdfs::path& folder) {
        // Only the profile and the backup are copied; `source` and its own backups stay out of the
        // folder that the check scans.
        stdfs::copy(scene_root / "profile", folder / "profile", stdfs::copy_options::recursive);
        stdfs::copy(scene_root / "backup", folder / "backup", stdfs::copy_options::recursive);
      },
      [](const stdfs::path& folder) -> vorlane_model::error::Result<void> {
        auto done = restore_profile_backup(folder / "profile", folder / "backup");
        if (!done) return std::unexpected(done.error());
        return {};
      },
      [](const stdfs::path& folder, bool succeeded, bool crashed) {
        auto profile = folder / "profile";
        // The next start finishes or undoes the swap first.
        auto prepared = prepare_profile_upgrade(profile, capabilities(), {});
        ASSERT_TRUE(prepared) << prepared.error();
        // A journal that survived the preparation would mean the swap is still unsettled.
        EXPECT_FALSE(stdfs::exists(journal_path(profile).value()));
        const Tree now = snapshot(profile);
        const bool is_new = tree_difference(restored, now).empty();
        const bool is_old = tree_difference(old_profile, now).empty();
        // Either state is acceptable as a whole; a mixture of old and restored files matches
        // neither and fails here.
        ASSERT_TRUE(is_new || is_old) << tree_difference(old_profile, now);
        // Success must mean the restored profile. A failed or killed run may show either one,
        // since the fault can strike after the swap.
        if (succeeded) {
          EXPECT_TRUE(is_new);
        }
        std::vector<stdfs::path> preserved;
        for (const auto& entry : stdfs::directory_iterator(folder)) {
          if (entry.path().filename().string().starts_with("vorlane-preserved-"))
            preserved.push_back(entry.path());
        }
        // Once the restored profile is in place, the old one must exist exactly once beside it,
        // byte for byte, and no temporary folder may remain, even after a crash.
        if (is_new) {
          ASSERT_EQ(preserved.size(), 1u);
          EXPECT_EQ(tree_difference(old_profile, snapshot(preserved[0])), "");
          EXPECT_EQ(count_prefixed(folder, ".vorlane-restore-"), 0);
        } else {
          // With the old profile in place there is nothing to preserve. A temporary folder is
          // tolerated only after a crash.
          EXPECT_TRUE(preserved.empty());
          if (!crashed) {
            EXPECT_EQ(count_prefixed(folder, ".vorlane-restore-"), 0);
          }
        }
      }};
  run_matrix(restore);
}

TEST_F(FaultMatrixTest, Relocation) {
  static Tree original;
  vorlane_testing::TestFolder scene;
  make_small_profile(scene / "profile", "#NAME old");
  original = snapshot(scene / "profile");
  const stdfs::path scene_root = scene.path();
  Scenario relocation{"relocate",
                      [&](const stdfs::path& folder) {
                        stdfs::copy(scene_root, folder, stdfs::copy_options::recursive);
                        // The parent of the target exists before the seam is installed, so
                        // creating it is not among the faulted calls.
                        stdfs::create_directories(folder / "chosen");
                      },
                      [](const stdfs::path& folder) -> vorlane_model::error::Result<void> {
                        // The callback does nothing and reports success, so any failure comes from
                        // the injected fault.
                        return relocate_locked(
                            folder / "profile", folder / "chosen/profile",
                            []() -> vorlane_model::error::Result<void> { return {}; });
                      },
                      [](const stdfs::path& folder, bool succeeded, bool crashed) {
                        // Relocation copies: the source must stay untouched even when the run
                        // succeeds.
                        EXPECT_EQ(tree_difference(original, snapshot(folder / "profile")), "");
                        auto target = folder / "chosen/profile";
                        // Without a crash, the target exists exactly when the call reported
                        // success. After one it may exist or not, and is examined below if it
                        // does.
                        if (!crashed) {
                          EXPECT_EQ(stdfs::exists(target), succeeded);
                          EXPECT_EQ(count_prefixed(folder / "chosen", ".vorlane-relocate-"), 0);
                        }
                        if (!stdfs::exists(target)) return;
                        // A profile at the target is complete and opens.
                        auto moved = snapshot(target);
                        EXPECT_TRUE(moved["packages/en-ru/v1/content.sqlite"] ==
                                    original["packages/en-ru/v1/content.sqlite"]);
                        EXPECT_TRUE(moved["staging/job-a/input/words.dsl"] ==
                                    original["staging/job-a/input/words.dsl"]);
                        // The catalog is checked by opening it and finding the one job that
                        // `make_small_profile` saved, not by comparing its bytes.
                        auto catalog = vorlane_storage::catalog::Catalog::open(target);
                        ASSERT_TRUE(catalog) << catalog.error();
                        EXPECT_EQ(catalog->jobs().value().size(), 1u);
                      }};
  run_matrix(relocation);
}

}  // namespace
}  // namespace vorlane_host::profile_upgrade
