/*
 * Tells a test whether a file holds writes that no sync has covered. The constructor makes a copy
 * of SQLite's default VFS the new default, and each file opened through it gets a wrapper whose
 * method table forwards to the real file stored right behind it. Writes and truncations put the
 * file's name in a shared set, a successful sync takes it out, and unsynced() looks it up, all
 * under one mutex. The object has to outlive the connections opened through it, because their open
 * files point to its method table and back to the object.
 */
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace vorlane_search::testing {

// While it lives, every connection opened in the process goes through this
// SQLite file layer, which passes each call on to the default one and notes
// which files hold writes that no sync has put on disk yet: what a power cut
// could lose.
class SyncRecordingVfs {
 public:
  SyncRecordingVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    // The copy keeps every entry of the default VFS, so only the fields set below differ.
    vfs_ = *real_;
    vfs_.zName = "vorlane-sync-recording";
    // SQLite allocates szOsFile bytes for each open file, so this must cover the wrapper and the
    // real file behind it. With a File of 24 bytes and a real structure of 120, SQLite would
    // allocate 144.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &SyncRecordingVfs::open;
    // A zero iVersion marks the table as not filled yet; wrap() tests for it.
    methods_ = {};
    // The 1 makes this VFS the default, so opens that name no VFS come here.
    sqlite3_vfs_register(&vfs_, 1);
  }
  SyncRecordingVfs(const SyncRecordingVfs&) = delete;
  SyncRecordingVfs& operator=(const SyncRecordingVfs&) = delete;
  ~SyncRecordingVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }

  // Whether the file at `path` was written since its last sync.
  [[nodiscard]] bool unsynced(const std::string& path) const {
    // The lookup compares text, so `path` must be spelled as SQLite passed it to xOpen, which is
    // the full path name.
    std::lock_guard lock(mutex_);
    return unsynced_.contains(path);
  }

 private:
  // `base` must stay the first member: SQLite only knows the sqlite3_file pointer, and as_file()
  // casts it back to File. SQLite supplies the memory raw and runs no constructor, so open() fills
  // in each field.
  struct File {
    sqlite3_file base;
    SyncRecordingVfs* owner;
    // Owned by the open file: allocated in open(), deleted in xClose.
    std::string* name;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static File* as_file(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
  // Entries go by name, so many writes leave one entry and a single sync clears it, even across
  // several handles on the same file.
  void note(const std::string& name, bool written) {
    std::lock_guard lock(mutex_);
    if (written) {
      unsynced_.insert(name);
    } else {
      unsynced_.erase(name);
    }
  }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* out_flags) {
    auto* owner = static_cast<SyncRecordingVfs*>(vfs->pAppData);
    File* own = as_file(file);
    // SQLite calls xClose whenever pMethods is set, even after a failed open. It stays null until
    // the wrapper is complete, so the early return below leaves nothing to close.
    own->base.pMethods = nullptr;
    // The real VFS is passed its own structure, since pAppData in the copy points to this object.
    const int rc = owner->real_->xOpen(owner->real_, name, own->real(), flags, out_flags);
    if (rc != SQLITE_OK || own->real()->pMethods == nullptr) return rc;
    own->owner = owner;
    own->name = new std::string(name != nullptr ? name : "");
    owner->wrap(own->real()->pMethods);
    own->base.pMethods = &owner->methods_;
    return rc;
  }

  // The layer's methods pass every call on; only writes and syncs are noted.
  void wrap(const sqlite3_io_methods* real) {
    std::lock_guard lock(mutex_);
    // The first file opened fills the table. Each forwarder looks up the real method through its
    // own file, so later files need no table of their own.
    if (methods_.iVersion != 0) return;
    methods_ = *real;
    methods_.xClose = [](sqlite3_file* f) {
      File* own = as_file(f);
      const int rc = own->real()->pMethods->xClose(own->real());
      // The name's entry in unsynced_ stays, so a file closed without a sync still counts as
      // unsynced.
      delete own->name;
      return rc;
    };
    methods_.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
      return as_file(f)->real()->pMethods->xRead(as_file(f)->real(), data, amount, offset);
    };
    methods_.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
      File* own = as_file(f);
      // Noted before the write, so one that fails partway counts as pending too.
      own->owner->note(*own->name, true);
      return own->real()->pMethods->xWrite(own->real(), data, amount, offset);
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      File* own = as_file(f);
      own->owner->note(*own->name, true);
      return own->real()->pMethods->xTruncate(own->real(), size);
    };
    methods_.xSync = [](sqlite3_file* f, int flags) {
      File* own = as_file(f);
      const int rc = own->real()->pMethods->xSync(own->real(), flags);
      // A failed sync promises nothing about the disk, so the entry stays.
      if (rc == SQLITE_OK) own->owner->note(*own->name, false);
      return rc;
    };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return as_file(f)->real()->pMethods->xFileSize(as_file(f)->real(), size);
    };
    methods_.xLock = [](sqlite3_file* f, int level) {
      return as_file(f)->real()->pMethods->xLock(as_file(f)->real(), level);
    };
    methods_.xUnlock = [](sqlite3_file* f, int level) {
      return as_file(f)->real()->pMethods->xUnlock(as_file(f)->real(), level);
    };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return as_file(f)->real()->pMethods->xCheckReservedLock(as_file(f)->real(), out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return as_file(f)->real()->pMethods->xFileControl(as_file(f)->real(), op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) {
      return as_file(f)->real()->pMethods->xSectorSize(as_file(f)->real());
    };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return as_file(f)->real()->pMethods->xDeviceCharacteristics(as_file(f)->real());
    };
    methods_.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      return as_file(f)->real()->pMethods->xShmMap(as_file(f)->real(), page, size, extend, out);
    };
    methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return as_file(f)->real()->pMethods->xShmLock(as_file(f)->real(), offset, n, flags);
    };
    methods_.xShmBarrier = [](sqlite3_file* f) {
      as_file(f)->real()->pMethods->xShmBarrier(as_file(f)->real());
    };
    methods_.xShmUnmap = [](sqlite3_file* f, int remove) {
      return as_file(f)->real()->pMethods->xShmUnmap(as_file(f)->real(), remove);
    };
    // Memory-mapped reads would bypass the layer's reads only; they are
    // left off so that every call is seen.
    methods_.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** out) {
      *out = nullptr;
      // A null pointer with SQLITE_OK tells SQLite that the page is not mapped, and it falls back
      // to xRead.
      return SQLITE_OK;
    };
    methods_.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  mutable std::mutex mutex_;
  std::set<std::string> unsynced_;
};

}  // namespace vorlane_search::testing
