// A change that fails part-way leaves nothing behind, and a process killed
// while it writes leaves the registry at the state before or after that
// write, never between.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "registry_fixture.hpp"

namespace vorlane_modules::registry::testing {
namespace {

using RegistryDurabilityTest = RegistryTest;

// The two refs differ in id, so both can stand in one ModuleSet, which is keyed by id.
const ModuleRef kA1 = make_ref("ru.brindlow.alpha", "1.0.0", 'a');
const ModuleRef kB1 = make_ref("ru.brindlow.beta", "1.0.0", 'b');

// Lets commit, which returns a value, share one function type with the changes that return
// nothing; an error is passed on unchanged.
Registry::Result<void> without_value(const Registry::Result<auto>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// Every row of every table, in key order.
std::string contents(vorlane_storage::sqlite::Connection& connection) {
  // One string for the whole database lets a test compare the state before and after with a single
  // equality. A table missing from the list would escape that check.
  std::string all;
  for (const char* table : {"module_state", "module_versions", "module_history",
                            "module_operations", "module_trust_documents", "module_pins"}) {
    auto query = connection.prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1");
    EXPECT_TRUE(query);
    while (query->step().value_or(false)) {
      for (int column = 0; column < query->column_count(); ++column)
        all += query->is_null(column) ? std::string("NULL") : query->string(column) + "|";
      all += "\n";
    }
  }
  return all;
}

// Each round dumps the tables, installs a trigger that refuses one statement, runs the change and
// expects an identical dump. It then drops the trigger, repeats the change successfully and puts
// the rows back for the next case.
TEST_F(RegistryDurabilityTest, AChangeThatFailsPartWayLeavesNothing) {
  ASSERT_TRUE(registry().save_trust({{R"({"revision":1})", {1}}}));
  ASSERT_TRUE(registry().save_cached(make_entry(kA1), "k"));
  // The commits below finish the operation "op", so it has to exist before the first round.
  ASSERT_TRUE(registry().start_operation("op", plan_of(0, {}, set_of({kA1}))));
  struct Case {
    const char* name;
    // A trigger that refuses the change's last statement.
    const char* trigger;
    std::function<Registry::Result<void>(Registry&)> change;
  };
  const Case cases[] = {
      {"commit, history row", "BEFORE INSERT ON module_history",
       [](Registry& r) {
         return without_value(r.commit("op", plan_of(0, {}, set_of({kA1, kB1}))));
       }},
      {"commit, operation state", "BEFORE UPDATE ON module_operations",
       [](Registry& r) { return without_value(r.commit("op", plan_of(0, {}, set_of({kA1})))); }},
      {"save_cached, inventory", "BEFORE UPDATE ON module_state",
       [](Registry& r) { return r.save_cached(make_entry(kB1), "k"); }},
      {"set_status, inventory", "BEFORE UPDATE ON module_state",
       [](Registry& r) { return r.set_status(kA1, "installed"); }},
      {"delete_version, inventory", "BEFORE UPDATE ON module_state",
       [](Registry& r) { return r.delete_version(kA1); }},
      {"save_trust, second document", "BEFORE INSERT ON module_trust_documents WHEN NEW.revision=3",
       [](Registry& r) {
         // The trigger lets revision 2 in and refuses revision 3, so the document already inserted
         // has to disappear again.
         return r.save_trust({{R"({"revision":2})", {2}}, {R"({"revision":3})", {3}}});
       }},
  };
  for (const auto& c : cases) {
    auto side_connection = side();
    // Taken anew in each round, because the reset below does not restore every row: kB1 and the
    // raised inventory revision stay.
    const auto before = contents(side_connection);
    // RAISE(ABORT) undoes just the statement that fired the trigger and leaves the surrounding
    // transaction open. Earlier statements of the change vanish only if the registry rolls back
    // itself, which is what the comparison proves.
    side_sql(std::string("CREATE TRIGGER refuse ") + c.trigger +
             " BEGIN SELECT RAISE(ABORT,'refused'); END;");
    expect_error(c.change(registry()), "module_database_error", kDbMessage);
    EXPECT_EQ(contents(side_connection), before) << c.name;
    side_sql("DROP TRIGGER refuse;");
    // Still usable: the same change now goes through.
    EXPECT_TRUE(c.change(registry())) << c.name;
    // The commit plans are based on revision 0, so the counter, the active set and the history
    // return to that point. The state column holds JSON text, hence the quotes inside the SQL
    // string.
    side_sql(std::string("DELETE FROM module_history WHERE revision>0;") +
             "UPDATE module_state SET revision=0,active_json='{}';"
             "UPDATE module_operations SET state='\"planned\"';"
             "DELETE FROM module_trust_documents WHERE revision>1;");
    // Puts kA1 back after the round in which delete_version removed it.
    ASSERT_TRUE(registry().save_cached(make_entry(kA1), "k"));
  }
}

// The active set the killed child commits as `revision`.
ModuleSet committed_set(std::uint64_t revision) {
  // The set follows from the revision alone, so the parent can work out what the child wrote:
  // revision 3 holds alpha 1.0.3 and beta 2.0.0. The alpha version differs at each revision, so a
  // set stored under the wrong revision shows.
  if (revision == 0) return {};
  return set_of({make_ref("ru.brindlow.alpha", "1.0." + std::to_string(revision)),
                 make_ref("ru.brindlow.beta", "2.0.0")});
}

// Runs in the forked child and ends only by a signal or _exit, which skips the destructors and
// exit handlers inherited from the parent. The codes 3, 4 and 5 tell a failed open, commit and
// report apart.
[[noreturn]] void commit_forever(const std::filesystem::path& path, int report) {
  auto registry = Registry::open(path);
  if (!registry) ::_exit(3);
  for (std::uint64_t revision = 0;; ++revision) {
    auto plan = plan_of(revision, committed_set(revision), committed_set(revision + 1));
    if (!registry->commit("op", plan)) ::_exit(4);
    // Sent only after commit has returned, so a number in the pipe stands for a finished commit.
    const auto done = revision + 1;
    if (::write(report, &done, sizeof done) != sizeof done) ::_exit(5);
  }
}

TEST_F(RegistryDurabilityTest, AKilledWriterLeavesThePreviousOrTheNextState) {
  // The counts vary how much has been committed when the kill arrives; each round starts with an
  // empty folder.
  for (std::uint64_t wait_for : {1u, 4u, 16u, 40u}) {
    std::filesystem::remove_all(folder_.path());
    std::filesystem::create_directories(folder_.path());
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_ends[0]);
      commit_forever(path(), pipe_ends[1]);
    }
    ::close(pipe_ends[1]);
    // The parent has closed its own write end, so once the child is dead the reads reach end of
    // file instead of blocking.
    std::uint64_t reported = 0;
    std::uint64_t value = 0;
    while (reported < wait_for && ::read(pipe_ends[0], &value, sizeof value) == sizeof value)
      reported = value;
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting first makes sure the child can write no more; the loop after it then collects
    // reports sent between the last read and the kill.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
    while (::read(pipe_ends[0], &value, sizeof value) == sizeof value) reported = value;
    ::close(pipe_ends[0]);

    auto reopened = Registry::open(path());
    ASSERT_TRUE(reopened) << reopened.error();
    auto snapshot = reopened->snapshot();
    ASSERT_TRUE(snapshot);
    // The child may die after a commit but before reporting it: with 5 as the last report, the
    // file may hold 5 or 6.
    EXPECT_TRUE(snapshot->revision == reported || snapshot->revision == reported + 1)
        << snapshot->revision << " after " << reported;
    // The revision, the active set, the inventory counter and the history row must all belong to
    // the same commit, and no row for the next one may exist.
    EXPECT_EQ(snapshot->active, committed_set(snapshot->revision));
    EXPECT_EQ(reopened->inventory_revision(), snapshot->revision);
    EXPECT_EQ(reopened->history(snapshot->revision), committed_set(snapshot->revision));
    expect_error(reopened->history(snapshot->revision + 1), "module_rollback_unavailable",
                 "Набор для отката не сохранён");
    // And it carries on from there.
    EXPECT_TRUE(reopened->commit("next", plan_of(snapshot->revision, snapshot->active, {})));
  }
}

// A fault at the N-th write or flush of a write-ahead log, counted once
// armed: the process stops there (SIGKILL), or that write and every later
// one finds the disk full. While it lives it is SQLite's default file
// system: the log's own file methods, with those two calls counted.
class LogWriteFault {
 public:
  enum class Action { kill, disk_full };

  // SQLite calls back through plain function pointers, so the state is static and the constructor
  // resets it. Only one instance may exist at a time, and it must be made before the registry is
  // opened, because a connection takes the default file system when it opens.
  LogWriteFault(int at_call, Action action) {
    at_call_ = at_call;
    action_ = action;
    calls_ = 0;
    armed_ = false;
    // Looked up before the shim is registered; afterwards the default would be the shim itself.
    real_ = sqlite3_vfs_find(nullptr);
    shim_ = *real_;
    shim_.zName = "log-write-fault";
    shim_.xOpen = &open;
    sqlite3_vfs_register(&shim_, 1);
  }
  ~LogWriteFault() {
    // The real file system becomes the default again before the shim goes, so SQLite does not have
    // to pick another one. Connections opened through the shim must be closed by then, which is
    // why the tests declare the fault before the registry.
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(&shim_);
  }
  LogWriteFault(const LogWriteFault&) = delete;
  LogWriteFault& operator=(const LogWriteFault&) = delete;

  // Keeps opening and the first commit out of the count; it does not reset the counter.
  static void arm(bool armed) { armed_ = armed; }

 private:
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
    int rc = real_->xOpen(real_, name, file, flags, out);
    // Other files, such as the main database, keep their own methods. A null method table means
    // there is no open file to wrap.
    if (rc != SQLITE_OK || (flags & SQLITE_OPEN_WAL) == 0 || file->pMethods == nullptr) return rc;
    // The file keeps its own layout; only its method table is a copy with
    // the counting calls in it.
    real_methods_ = file->pMethods;
    // The open file keeps a pointer to this table, so the table lives in static storage and not on
    // the stack.
    log_methods_ = *file->pMethods;
    log_methods_.xWrite = &write;
    log_methods_.xSync = &sync;
    file->pMethods = &log_methods_;
    return rc;
  }
  // true: the call fails with a full disk.
  static bool fault(bool writing) {
    // Calls made while unarmed are not counted. With at_call_ 3, the first two armed calls pass
    // and the third is the first to fault.
    if (!armed_ || ++calls_ < at_call_) return false;
    // SIGKILL cannot be caught, so the process ends before the real write or flush is called.
    if (action_ == Action::kill && calls_ == at_call_) ::kill(::getpid(), SIGKILL);
    // A flush is counted but never reports a full disk. If the chosen call is a flush, it goes
    // through and the next write is the first to fail.
    return action_ == Action::disk_full && writing;
  }
  static int write(sqlite3_file* file, const void* data, int size, sqlite3_int64 offset) {
    if (fault(true)) return SQLITE_FULL;
    return real_methods_->xWrite(file, data, size, offset);
  }
  static int sync(sqlite3_file* file, int flags) {
    (void)fault(false);
    return real_methods_->xSync(file, flags);
  }

  static inline sqlite3_vfs* real_ = nullptr;
  static inline sqlite3_vfs shim_{};
  static inline const sqlite3_io_methods* real_methods_ = nullptr;
  static inline sqlite3_io_methods log_methods_{};
  static inline Action action_ = Action::kill;
  static inline int at_call_ = 0;
  static inline int calls_ = 0;
  static inline bool armed_ = false;
};

TEST_F(RegistryDurabilityTest, ACommitThatFindsTheDiskFullLeavesThePreviousSet) {
  bool finished = false;
  // Moves the fault one call further each round until the commit gets through; 200 only bounds the
  // loop should that never happen.
  for (int fail_at = 1; !finished && fail_at < 200; ++fail_at) {
    std::filesystem::remove_all(folder_.path());
    std::filesystem::create_directories(folder_.path());
    LogWriteFault fault(fail_at, LogWriteFault::Action::disk_full);
    auto registry = Registry::open(path());
    ASSERT_TRUE(registry) << registry.error();
    ASSERT_TRUE(registry->commit("op", plan_of(0, {}, committed_set(1))));
    LogWriteFault::arm(true);
    // Disarmed right after this commit, so reopening and the retry below find room again.
    auto second = registry->commit("op", plan_of(1, committed_set(1), committed_set(2)));
    LogWriteFault::arm(false);
    if (second) {
      // Past the commit's last write; the earlier rounds each failed one.
      ASSERT_GT(fail_at, 1);
      finished = true;
      continue;
    }
    expect_error(second, "disk_full", kDbMessage);
    // The first connection is still open here, so the failed commit must be invisible to a second
    // one as well.
    auto reopened = Registry::open(path());
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(reopened->snapshot()->active, committed_set(1)) << fail_at;
    EXPECT_EQ(reopened->inventory_revision(), 1u);
    // The first connection carries on once there is room again.
    EXPECT_TRUE(registry->commit("op", plan_of(1, committed_set(1), committed_set(2))));
    // This connection was opened before the retry and must still see the newly committed revision.
    EXPECT_EQ(reopened->history(2), committed_set(2));
  }
  EXPECT_TRUE(finished);
}

TEST_F(RegistryDurabilityTest, ACommitKilledAtEachLogWriteIsAllOrNothing) {
  bool finished = false;
  for (int stop_at = 1; !finished && stop_at < 200; ++stop_at) {
    std::filesystem::remove_all(folder_.path());
    std::filesystem::create_directories(folder_.path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The shim is registered in the child alone, so the parent reopens the file with the normal
    // file system.
    if (child == 0) {
      LogWriteFault fault(stop_at, LogWriteFault::Action::kill);
      auto registry = Registry::open(path());
      if (!registry || !registry->commit("op", plan_of(0, {}, committed_set(1)))) ::_exit(3);
      LogWriteFault::arm(true);
      if (!registry->commit("op", plan_of(1, committed_set(1), committed_set(2)))) ::_exit(4);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit means the commit made fewer than stop_at counted calls, so the whole commit
    // has been covered and this is the last round.
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "stop at " << stop_at;
      finished = true;
      // Without a stop, at least one call was counted before.
      ASSERT_GT(stop_at, 1);
    } else {
      ASSERT_EQ(WTERMSIG(status), SIGKILL);
    }
    auto reopened = Registry::open(path());
    ASSERT_TRUE(reopened) << reopened.error();
    auto snapshot = reopened->snapshot();
    ASSERT_TRUE(snapshot) << snapshot.error();
    // A finished child must have left revision 2. After a kill either 1 or 2 is allowed, since
    // data already handed to the system survives the death of the process; the expected value is
    // then the one found, and the check below limits it to those two.
    const std::uint64_t expected = finished ? 2 : snapshot->revision;
    EXPECT_TRUE(snapshot->revision == 1 || snapshot->revision == 2) << stop_at;
    EXPECT_EQ(snapshot->revision, expected);
    EXPECT_EQ(snapshot->active, committed_set(snapshot->revision)) << stop_at;
    EXPECT_EQ(reopened->inventory_revision(), snapshot->revision);
    EXPECT_EQ(reopened->history(snapshot->revision), committed_set(snapshot->revision));
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace vorlane_modules::registry::testing
