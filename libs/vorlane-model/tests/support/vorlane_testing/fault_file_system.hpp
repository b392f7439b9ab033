#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_testing {

// One call that went through the fault-injecting file system.
struct RecordedCall {
  vorlane_model::fs::FsCall kind;
  std::string path;  // the name the call was given, empty for calls on a descriptor
};

// How the process ends at a stop step: SIGKILL (nothing runs, as after a
// power cut of the process) or _exit (no destructors, no flush of stdio).
enum class StopMode { kill, exit };

inline constexpr int kStopExitCode = 86;

// A file system that forwards to another (the POSIX one by default) and can
// fail calls, run out of space and stop the process at a named step. Tests
// install it with `vorlane_model::fs::ScopedFileSystem`. Every call is
// counted and recorded, so a test can first run an operation to learn how
// many calls of a kind it makes, then run it again failing each in turn.
// One mutex guards the rules and the records; calls may come from any
// thread.
class FaultFileSystem final : public vorlane_model::fs::FileSystem {
 public:
  explicit FaultFileSystem(
      vorlane_model::fs::FileSystem& real = vorlane_model::fs::posix_file_system());

  // Fails the `nth` call (1 for the next one) made from now on, of `kind`
  // when given or of any kind, with `error_number`. With `sticky`, that call
  // and every later one of the same selection fail, as a dead disk would.
  void fail_call(std::size_t nth, int error_number,
                 std::optional<vorlane_model::fs::FsCall> kind = std::nullopt, bool sticky = false);
  // Writes succeed until `bytes` bytes (counted from now) have been written;
  // the write that crosses the limit is cut short and the next one fails
  // with ENOSPC.
  void fail_writes_after(std::uint64_t bytes);
  // Shorthand: the `nth` fsync from now fails.
  void fail_fsync(std::size_t nth = 1, int error_number = EIO);
  // Makes fstatfs report this file-system type (the `f_type` magic number)
  // instead of the real one, so that a test can take a file system the code
  // treats differently.
  void report_file_system_type(long type);
  // Makes free_space report `bytes` available instead of the real figure,
  // so that a test can take a file system that is (almost) full.
  void report_free_space(std::uint64_t bytes);
  // Ends the process when the step of that name is reached.
  void stop_at_step(std::string name, StopMode mode = StopMode::kill);
  // Runs `action` each time the step of that name is reached, before a stop
  // there: a test's way to change the file system between two checks.
  void at_step(std::string name, std::function<void()> action);
  // Drops every rule; the records stay.
  void clear_faults();
  // Drops the records.
  void clear_records();

  [[nodiscard]] std::size_t calls() const;
  [[nodiscard]] std::size_t calls(vorlane_model::fs::FsCall kind) const;
  [[nodiscard]] std::vector<RecordedCall> recorded_calls() const;
  [[nodiscard]] std::vector<std::string> steps() const;
  [[nodiscard]] std::uint64_t bytes_written() const;
  // How many calls the rules failed.
  [[nodiscard]] std::size_t injected_failures() const;

  vorlane_model::fs::SysResult<vorlane_model::fs::UniqueFd> open_at(
      int folder, const std::filesystem::path& path, int flags, mode_t mode) override;
  vorlane_model::fs::SysResult<std::size_t> read(int fd, std::span<std::byte> buffer) override;
  vorlane_model::fs::SysResult<std::size_t> pread(int fd, std::span<std::byte> buffer,
                                                  std::uint64_t offset) override;
  vorlane_model::fs::SysResult<std::size_t> write(int fd,
                                                  std::span<const std::byte> bytes) override;
  vorlane_model::fs::SysResult<vorlane_model::fs::UniqueFd> duplicate(int fd) override;
  vorlane_model::fs::SysResult<void> seek(int fd, std::uint64_t offset) override;
  vorlane_model::fs::SysResult<void> fsync(int fd) override;
  vorlane_model::fs::SysResult<void> syncfs(int fd) override;
  vorlane_model::fs::SysResult<struct statfs> fstatfs(int fd) override;
  vorlane_model::fs::SysResult<struct stat> fstat(int fd) override;
  vorlane_model::fs::SysResult<struct stat> stat_at(int folder, const std::filesystem::path& path,
                                                    int flags) override;
  vorlane_model::fs::SysResult<void> rename_at(int from_folder, const std::filesystem::path& from,
                                               int to_folder, const std::filesystem::path& to,
                                               vorlane_model::fs::RenameMode mode) override;
  vorlane_model::fs::SysResult<void> link_at(int from_folder, const std::filesystem::path& from,
                                             int to_folder,
                                             const std::filesystem::path& to) override;
  vorlane_model::fs::SysResult<void> symlink_at(const std::filesystem::path& target, int folder,
                                                const std::filesystem::path& path) override;
  vorlane_model::fs::SysResult<std::filesystem::path> read_link_at(
      int folder, const std::filesystem::path& path) override;
  vorlane_model::fs::SysResult<void> unlink_at(int folder, const std::filesystem::path& path,
                                               int flags) override;
  vorlane_model::fs::SysResult<void> mkdir_at(int folder, const std::filesystem::path& path,
                                              mode_t mode) override;
  vorlane_model::fs::SysResult<void> fchmod(int fd, mode_t mode) override;
  vorlane_model::fs::SysResult<std::vector<vorlane_model::fs::FolderEntry>> list_folder(
      int folder) override;
  vorlane_model::fs::SysResult<std::uint64_t> free_space(
      const std::filesystem::path& path) override;
  vorlane_model::fs::SysResult<std::filesystem::path> current_folder() override;
  vorlane_model::fs::SysResult<void> flock(int fd, int operation) override;
  vorlane_model::fs::SysResult<std::filesystem::path> real_path(
      const std::filesystem::path& path) override;
  void step(std::string_view name) override;

 private:
  struct CallRule {
    std::size_t remaining;  // calls of the selection still to let through
    int error_number;
    std::optional<vorlane_model::fs::FsCall> kind;
    bool sticky;
    bool fired = false;
  };

  using StepAction = std::pair<std::string, std::function<void()>>;

  // Records the call and returns the errno a rule wants it to fail with.
  std::optional<int> enter(vorlane_model::fs::FsCall kind, const std::filesystem::path& path = {});
  // How many of `wanted` bytes a write may still take, or ENOSPC.
  vorlane_model::fs::SysResult<std::size_t> write_allowance(std::size_t wanted);

  vorlane_model::fs::FileSystem& real_;
  mutable std::mutex mutex_;
  std::vector<CallRule> rules_;                // guarded by mutex_
  std::optional<std::uint64_t> write_budget_;  // guarded by mutex_
  std::optional<std::string> stop_step_;       // guarded by mutex_
  std::optional<long> file_system_type_;       // guarded by mutex_
  std::vector<StepAction> step_actions_;       // guarded by mutex_
  std::optional<std::uint64_t> free_space_;    // guarded by mutex_
  StopMode stop_mode_ = StopMode::kill;        // guarded by mutex_
  std::vector<RecordedCall> records_;          // guarded by mutex_
  std::vector<std::string> steps_;             // guarded by mutex_
  std::uint64_t bytes_written_ = 0;            // guarded by mutex_
  std::size_t injected_ = 0;                   // guarded by mutex_
};

}  // namespace vorlane_testing
