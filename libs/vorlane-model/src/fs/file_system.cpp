/*
 * Keeps the process-wide choice of file system that the other helpers call through. A guard swaps
 * in a replacement and puts the earlier one back when it ends; with none installed, calls go to
 * the POSIX implementation. The pointer is atomic, so every thread sees the swap.
 */
#include "vorlane_model/fs/file_system.hpp"

#include <atomic>

namespace vorlane_model::fs {

namespace {

// Null until a guard installs something: the POSIX implementation then.
std::atomic<FileSystem*> installed{nullptr};

}  // namespace

std::string_view fs_call_name(FsCall call) {
  switch (call) {
    case FsCall::open:
      return "open";
    case FsCall::read:
      return "read";
    case FsCall::write:
      return "write";
    case FsCall::fsync:
      return "fsync";
    case FsCall::stat:
      return "stat";
    case FsCall::rename:
      return "rename";
    case FsCall::link:
      return "link";
    case FsCall::unlink:
      return "unlink";
    case FsCall::mkdir:
      return "mkdir";
    case FsCall::chmod:
      return "chmod";
    case FsCall::list:
      return "list";
    case FsCall::symlink:
      return "symlink";
    case FsCall::read_link:
      return "read_link";
    case FsCall::free_space:
      return "free_space";
    case FsCall::lock:
      return "lock";
    case FsCall::resolve:
      return "resolve";
    case FsCall::syncfs:
      return "syncfs";
  }
  return "unknown";
}

FileSystem& file_system() {
  FileSystem* current = installed.load(std::memory_order_acquire);
  return current != nullptr ? *current : posix_file_system();
}

// Announces a named point in an operation to the current file system, so a replacement can act
// exactly there.
void step(std::string_view name) {
  file_system().step(name);
}

// The replacement is not owned and must outlive the guard. Nested guards must end in reverse
// order, since each restores what it found.
ScopedFileSystem::ScopedFileSystem(FileSystem& replacement)
    : previous_(installed.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedFileSystem::~ScopedFileSystem() {
  installed.store(previous_, std::memory_order_release);
}

}  // namespace vorlane_model::fs
