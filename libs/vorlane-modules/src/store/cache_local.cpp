#include <sys/types.h>

#include <vector>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/fresh_name.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"
#include "vorlane_modules/package/verify_package.hpp"
#include "vorlane_modules/store/store.hpp"

namespace vorlane_modules::store {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_module_contracts::manifest::CatalogEntry;
namespace fs = vorlane_model::fs;
namespace stdfs = std::filesystem;

namespace {

constexpr mode_t kCacheFileMode = 0600;

// The new copy, deleted on every way out but a finished admission: also
// after its move into the cache, until the folder holding it is flushed, so
// that a failed call leaves the cache as it was.
class NewCopy {
 public:
  explicit NewCopy(stdfs::path path) : path_(std::move(path)) {}
  ~NewCopy() {
    // Only a stray file in downloads/ stays when this fails, and the next
    // open of the root clears those; the call's own outcome is what counts.
    if (!kept_) (void)fs::file_system().unlink(path_);
  }
  NewCopy(const NewCopy&) = delete;
  NewCopy& operator=(const NewCopy&) = delete;

  [[nodiscard]] const stdfs::path& path() const { return path_; }
  void moved_to(stdfs::path path) { path_ = std::move(path); }
  void keep() { kept_ = true; }

 private:
  stdfs::path path_;
  bool kept_ = false;
};

// Copies the source to its end and answers the bytes copied; the limit is
// tested on every chunk, so a source that grows meanwhile cannot pass it.
Result<std::uint64_t> copy_bounded(int source, int target) {
  std::vector<std::byte> buffer(fs::kChunkSize);
  std::uint64_t total = 0;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(const auto got, fs::read_some(source, buffer));
    if (got == 0) return total;
    total += got;
    if (total > package::kMaxArchiveBytes) {
      return fail(package::kOversizeCode, package::kArchiveTooLargeMessage);
    }
    VORLANE_TRY(fs::write_all(target, {reinterpret_cast<const char*>(buffer.data()), got}));
  }
}

// Puts the verified copy at the cache path, never over another file: a file
// already there serves instead when it is the same build. Answers the signer
// of the file that is then cached.
Result<std::string> admit(NewCopy& copy, const stdfs::path& cached,
                          const package::VerifiedPackage& verified, const trust::TrustStore& trust,
                          const CoreCapabilities& capabilities) {
  VORLANE_ASSIGN_OR_RETURN(const auto kind, fs::entry_kind(cached));
  if (kind == fs::EntryKind::missing) {
    if (!fs::rename_exclusive(copy.path(), cached)) {
      return fail("module_cache_conflict", "Не удалось сохранить пакет в кэш");
    }
    copy.moved_to(cached);
    return verified.signer;
  }
  VORLANE_ASSIGN_OR_RETURN(auto existing, package::verify_package(cached, trust, capabilities));
  if (existing.module_ref != verified.module_ref) {
    return fail("module_hash_mismatch", "Существующий кэш повреждён");
  }
  return std::move(existing.signer);
}

}  // namespace

Result<CachedPackage> Store::cache_local(const stdfs::path& source, const trust::TrustStore& trust,
                                         const CoreCapabilities& capabilities) const {
  VORLANE_ASSIGN_OR_RETURN(const auto input, fs::open_read(source));
  VORLANE_ASSIGN_OR_RETURN(const auto size, fs::file_size(input.get()));
  if (size > package::kMaxArchiveBytes) {
    return fail(package::kOversizeCode, package::kArchiveTooLargeMessage);
  }
  VORLANE_ASSIGN_OR_RETURN(auto fresh, fs::create_fresh_file(downloads(), ".tmp", kCacheFileMode));
  NewCopy copy(fresh.path);
  VORLANE_ASSIGN_OR_RETURN(const auto copied, copy_bounded(input.get(), fresh.fd.get()));
  VORLANE_TRY(fs::full_flush(fresh.fd.get()));
  fresh.fd.reset();
  VORLANE_ASSIGN_OR_RETURN(auto verified,
                           package::verify_package(copy.path(), trust, capabilities));
  VORLANE_ASSIGN_OR_RETURN(const auto cached, archive(verified.module_ref));
  VORLANE_ASSIGN_OR_RETURN(auto signer, admit(copy, cached, verified, trust, capabilities));
  VORLANE_TRY(fs::sync_directory(downloads()));
  if (copy.path() == cached) copy.keep();
  return CachedPackage{CatalogEntry{verified.module_ref, std::move(verified.manifest), copied, {}},
                       std::move(signer)};
}

}  // namespace vorlane_modules::store
