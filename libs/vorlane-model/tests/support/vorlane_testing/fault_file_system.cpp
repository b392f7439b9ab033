#include "vorlane_testing/fault_file_system.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vorlane_testing {

using vorlane_model::fs::FolderEntry;
using vorlane_model::fs::FsCall;
using vorlane_model::fs::RenameMode;
using vorlane_model::fs::SysResult;
using vorlane_model::fs::UniqueFd;

FaultFileSystem::FaultFileSystem(vorlane_model::fs::FileSystem& real) : real_(real) {}

void FaultFileSystem::fail_call(std::size_t nth, int error_number, std::optional<FsCall> kind,
                                bool sticky) {
  std::lock_guard lock(mutex_);
  rules_.push_back({nth == 0 ? 0 : nth - 1, error_number, kind, sticky});
}

void FaultFileSystem::fail_writes_after(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  write_budget_ = bytes;
}

void FaultFileSystem::fail_fsync(std::size_t nth, int error_number) {
  fail_call(nth, error_number, FsCall::fsync);
}

void FaultFileSystem::report_file_system_type(long type) {
  std::lock_guard lock(mutex_);
  file_system_type_ = type;
}

void FaultFileSystem::report_free_space(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  free_space_ = bytes;
}

void FaultFileSystem::stop_at_step(std::string name, StopMode mode) {
  std::lock_guard lock(mutex_);
  stop_step_ = std::move(name);
  stop_mode_ = mode;
}

void FaultFileSystem::clear_faults() {
  std::lock_guard lock(mutex_);
  rules_.clear();
  write_budget_.reset();
  stop_step_.reset();
  file_system_type_.reset();
  step_actions_.clear();
  free_space_.reset();
}

void FaultFileSystem::clear_records() {
  std::lock_guard lock(mutex_);
  records_.clear();
  steps_.clear();
  bytes_written_ = 0;
  injected_ = 0;
}

std::size_t FaultFileSystem::calls() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

std::size_t FaultFileSystem::calls(FsCall kind) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      records_.begin(), records_.end(), [&](const RecordedCall& c) { return c.kind == kind; }));
}

std::vector<RecordedCall> FaultFileSystem::recorded_calls() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> FaultFileSystem::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

std::uint64_t FaultFileSystem::bytes_written() const {
  std::lock_guard lock(mutex_);
  return bytes_written_;
}

std::size_t FaultFileSystem::injected_failures() const {
  std::lock_guard lock(mutex_);
  return injected_;
}

std::optional<int> FaultFileSystem::enter(FsCall kind, const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  records_.push_back({kind, path.string()});
  std::optional<int> failure;
  for (auto& rule : rules_) {
    if (rule.kind && *rule.kind != kind) continue;
    if (rule.fired && !rule.sticky) continue;
    if (!rule.fired && rule.remaining > 0) {
      --rule.remaining;
      continue;
    }
    rule.fired = true;
    if (!failure) failure = rule.error_number;
  }
  if (failure) ++injected_;
  return failure;
}

SysResult<std::size_t> FaultFileSystem::write_allowance(std::size_t wanted) {
  std::lock_guard lock(mutex_);
  if (!write_budget_) return wanted;
  std::uint64_t left = *write_budget_ > bytes_written_ ? *write_budget_ - bytes_written_ : 0;
  if (left == 0 && wanted > 0) {
    ++injected_;
    return std::unexpected(ENOSPC);
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(left, wanted));
}

SysResult<UniqueFd> FaultFileSystem::open_at(int folder, const std::filesystem::path& path,
                                             int flags, mode_t mode) {
  if (auto failure = enter(FsCall::open, path)) return std::unexpected(*failure);
  return real_.open_at(folder, path, flags, mode);
}

SysResult<std::size_t> FaultFileSystem::read(int fd, std::span<std::byte> buffer) {
  if (auto failure = enter(FsCall::read)) return std::unexpected(*failure);
  return real_.read(fd, buffer);
}

SysResult<std::size_t> FaultFileSystem::pread(int fd, std::span<std::byte> buffer,
                                              std::uint64_t offset) {
  if (auto failure = enter(FsCall::read)) return std::unexpected(*failure);
  return real_.pread(fd, buffer, offset);
}

SysResult<std::size_t> FaultFileSystem::write(int fd, std::span<const std::byte> bytes) {
  if (auto failure = enter(FsCall::write)) return std::unexpected(*failure);
  auto allowed = write_allowance(bytes.size());
  if (!allowed) return allowed;
  auto written = real_.write(fd, bytes.first(*allowed));
  if (written) {
    std::lock_guard lock(mutex_);
    bytes_written_ += *written;
  }
  return written;
}

SysResult<UniqueFd> FaultFileSystem::duplicate(int fd) {
  if (auto failure = enter(FsCall::open)) return std::unexpected(*failure);
  return real_.duplicate(fd);
}

SysResult<void> FaultFileSystem::seek(int fd, std::uint64_t offset) {
  if (auto failure = enter(FsCall::read)) return std::unexpected(*failure);
  return real_.seek(fd, offset);
}

SysResult<void> FaultFileSystem::fsync(int fd) {
  if (auto failure = enter(FsCall::fsync)) return std::unexpected(*failure);
  return real_.fsync(fd);
}

SysResult<void> FaultFileSystem::syncfs(int fd) {
  if (auto failure = enter(FsCall::syncfs)) return std::unexpected(*failure);
  return real_.syncfs(fd);
}

SysResult<struct statfs> FaultFileSystem::fstatfs(int fd) {
  if (auto failure = enter(FsCall::stat)) return std::unexpected(*failure);
  auto info = real_.fstatfs(fd);
  std::lock_guard lock(mutex_);
  if (info && file_system_type_) info->f_type = *file_system_type_;
  return info;
}

SysResult<struct stat> FaultFileSystem::fstat(int fd) {
  if (auto failure = enter(FsCall::stat)) return std::unexpected(*failure);
  return real_.fstat(fd);
}

SysResult<struct stat> FaultFileSystem::stat_at(int folder, const std::filesystem::path& path,
                                                int flags) {
  if (auto failure = enter(FsCall::stat, path)) return std::unexpected(*failure);
  return real_.stat_at(folder, path, flags);
}

SysResult<void> FaultFileSystem::rename_at(int from_folder, const std::filesystem::path& from,
                                           int to_folder, const std::filesystem::path& to,
                                           RenameMode mode) {
  if (auto failure = enter(FsCall::rename, from)) return std::unexpected(*failure);
  return real_.rename_at(from_folder, from, to_folder, to, mode);
}

SysResult<void> FaultFileSystem::link_at(int from_folder, const std::filesystem::path& from,
                                         int to_folder, const std::filesystem::path& to) {
  if (auto failure = enter(FsCall::link, from)) return std::unexpected(*failure);
  return real_.link_at(from_folder, from, to_folder, to);
}

SysResult<void> FaultFileSystem::symlink_at(const std::filesystem::path& target, int folder,
                                            const std::filesystem::path& path) {
  if (auto failure = enter(FsCall::symlink, path)) return std::unexpected(*failure);
  return real_.symlink_at(target, folder, path);
}

SysResult<std::filesystem::path> FaultFileSystem::read_link_at(int folder,
                                                               const std::filesystem::path& path) {
  if (auto failure = enter(FsCall::read_link, path)) return std::unexpected(*failure);
  return real_.read_link_at(folder, path);
}

SysResult<void> FaultFileSystem::unlink_at(int folder, const std::filesystem::path& path,
                                           int flags) {
  if (auto failure = enter(FsCall::unlink, path)) return std::unexpected(*failure);
  return real_.unlink_at(folder, path, flags);
}

SysResult<void> FaultFileSystem::mkdir_at(int folder, const std::filesystem::path& path,
                                          mode_t mode) {
  if (auto failure = enter(FsCall::mkdir, path)) return std::unexpected(*failure);
  return real_.mkdir_at(folder, path, mode);
}

SysResult<void> FaultFileSystem::fchmod(int fd, mode_t mode) {
  if (auto failure = enter(FsCall::chmod)) return std::unexpected(*failure);
  return real_.fchmod(fd, mode);
}

SysResult<std::vector<FolderEntry>> FaultFileSystem::list_folder(int folder) {
  if (auto failure = enter(FsCall::list)) return std::unexpected(*failure);
  return real_.list_folder(folder);
}

SysResult<std::uint64_t> FaultFileSystem::free_space(const std::filesystem::path& path) {
  if (auto failure = enter(FsCall::free_space, path)) return std::unexpected(*failure);
  {
    std::lock_guard lock(mutex_);
    if (free_space_) return *free_space_;
  }
  return real_.free_space(path);
}

SysResult<std::filesystem::path> FaultFileSystem::current_folder() {
  if (auto failure = enter(FsCall::stat)) return std::unexpected(*failure);
  return real_.current_folder();
}

SysResult<void> FaultFileSystem::flock(int fd, int operation) {
  if (auto failure = enter(FsCall::lock)) return std::unexpected(*failure);
  return real_.flock(fd, operation);
}

SysResult<std::filesystem::path> FaultFileSystem::real_path(const std::filesystem::path& path) {
  if (auto failure = enter(FsCall::resolve, path)) return std::unexpected(*failure);
  return real_.real_path(path);
}

void FaultFileSystem::at_step(std::string name, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  step_actions_.emplace_back(std::move(name), std::move(action));
}

void FaultFileSystem::step(std::string_view name) {
  StopMode mode;
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard lock(mutex_);
    steps_.emplace_back(name);
    for (const auto& [wanted, action] : step_actions_)
      if (wanted == name) actions.push_back(action);
  }
  // Outside the lock: an action may itself make file calls through here.
  for (const auto& action : actions) action();
  {
    std::lock_guard lock(mutex_);
    if (!stop_step_ || *stop_step_ != name) return;
    mode = stop_mode_;
  }
  if (mode == StopMode::exit) ::_exit(kStopExitCode);
  ::kill(::getpid(), SIGKILL);
  ::_exit(kStopExitCode);  // not reached: SIGKILL cannot be caught
}

}  // namespace vorlane_testing
