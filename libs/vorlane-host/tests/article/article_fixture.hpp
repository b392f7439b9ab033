/*
 * Lets tests run article code against real packages on disk while registration, leases and open
 * articles live in memory. build_package writes a package to the folder package_path names and
 * then registers the version, which lease_registered requires. Every lease comes from acquire as a
 * Hold, and lease_count tells how many are alive for a version. The mutex covers the lease counts
 * and the open articles; the public sets and the snapshot are read without it, so a test sets them
 * up while no other thread uses the engine.
 */
#pragma once

// An article engine over a test folder: packages built in place, an
// in-memory lease table with the registry's rules, and counters that show
// what the reader asked for. Shared by the reader and the server tests.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vorlane_host/article/article_engine.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_storage/identifier.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::library::testing {

namespace model = vorlane_model;

// Versions are keyed as id/version throughout, in the public sets as well as in the lease counts.
class FakeEngine : public ArticleEngine {
 public:
  explicit FakeEngine(std::filesystem::path root) : root_(std::move(root)) {}

  // One lease, alive as long as the object. It refers back to the engine, so it must be gone
  // before the engine is. Both its constructor and destructor lock the engine's mutex, which is
  // not recursive, so neither may run while that mutex is held.
  class Hold : public VersionHold {
   public:
    Hold(FakeEngine& engine, std::string key) : engine_(engine), key_(std::move(key)) {
      std::lock_guard lock(engine_.mutex_);
      // A key seen for the first time starts at 0, so the first lease makes it 1.
      ++engine_.counts_[key_];
    }
    ~Hold() override {
      std::lock_guard lock(engine_.mutex_);
      // The row goes with its last lease, so the table lists only versions that are held.
      if (--engine_.counts_[key_] == 0) engine_.counts_.erase(key_);
    }

   private:
    FakeEngine& engine_;
    std::string key_;
  };

  // Counts every request, refused ones too. If the path turns out invalid after the lease was
  // taken, the local lease is destroyed on return and the count drops back.
  model::error::Result<LeasedFolder> lease_registered(std::string_view id,
                                                      std::string_view version) override {
    ++calls;
    if (!registered.contains(std::string(id) + "/" + std::string(version))) {
      return model::error::fail("version_unavailable", "Версия словаря недоступна");
    }
    auto lease = acquire(id, version);
    if (!lease) return std::unexpected(lease.error());
    auto folder = package_path(id, version);
    if (!folder) return std::unexpected(folder.error());
    // The lease moves into the answer, so the version stays held for as long as the caller keeps
    // the folder.
    return LeasedFolder{std::move(*lease), *folder};
  }

  // Runs the callback at once on the calling thread and passes its result through unchanged.
  model::error::Result<void> with_snapshot(
      const std::function<model::error::Result<void>(
          const vorlane_storage::catalog::CatalogSnapshot&)>& read) override {
    return read(snapshot);
  }

  // Only a reserved version is refused; registration is not looked at here. Reserving does not end
  // leases already given out. Call it without the mutex held, since Hold locks it.
  model::error::Result<std::unique_ptr<VersionHold>> acquire(std::string_view id,
                                                             std::string_view version) override {
    const std::string key = std::string(id) + "/" + std::string(version);
    if (reserved.contains(key)) {
      return model::error::fail("version_unavailable", "Версия словаря уже удаляется");
    }
    return std::make_unique<Hold>(*this, key);
  }

  // Both names are validated before they become path components, the id first, so its error wins
  // when both are bad. The folder need not exist yet: build_package asks for the path before
  // creating it.
  model::error::Result<std::filesystem::path> package_path(std::string_view id,
                                                           std::string_view version) override {
    auto valid = vorlane_storage::validate_identifier(id);
    if (!valid) return std::unexpected(valid.error());
    valid = vorlane_storage::validate_identifier(version);
    if (!valid) return std::unexpected(valid.error());
    return root_ / std::string(id) / std::string(version);
  }

  model::error::Result<void> open_article(std::string token, std::string id, std::string version,
                                          std::set<std::string> admitted) override {
    // Taken before the lock below, because creating the Hold locks the same mutex.
    auto lease = acquire(id, version);
    if (!lease) return std::unexpected(lease.error());
    std::lock_guard lock(mutex_);
    articles_[token] = Article{id, version, std::move(admitted), std::move(*lease)};
    return {};
  }

  // An unknown token is ignored, so releasing an article twice does no harm.
  void release_article(std::string_view token) override {
    // Declared outside the locked block so that the lease is destroyed after the mutex is free;
    // its destructor locks it again.
    std::unique_ptr<VersionHold> lease;
    {
      std::lock_guard lock(mutex_);
      auto found = articles_.find(std::string(token));
      if (found == articles_.end()) return;
      lease = std::move(found->second.lease);
      articles_.erase(found);
    }
  }

  // Checks the token first, then the article's own list of resources, then takes a separate lease.
  // The grant thus keeps the version held even if the article is closed meanwhile.
  model::error::Result<ResourceGrant> article_resource(std::string_view token,
                                                       std::string_view resource_id) override {
    ++resource_calls;
    std::string id;
    std::string version;
    {
      std::lock_guard lock(mutex_);
      auto found = articles_.find(std::string(token));
      if (found == articles_.end()) {
        return model::error::fail("lease_expired", "Статья уже закрыта; откройте её повторно");
      }
      if (!found->second.admitted.contains(std::string(resource_id))) {
        return model::error::fail("resource_not_allowed", "Ресурс не относится к открытой статье");
      }
      // Copied out, because another thread may release the article once the lock ends.
      id = found->second.id;
      version = found->second.version;
    }
    auto lease = acquire(id, version);
    if (!lease) return std::unexpected(lease.error());
    // The new lease is already counted and no lock is held, so the hook can close the article,
    // reserve the version or read lease_count.
    if (after_resource_call) after_resource_call();
    return ResourceGrant{id, version, std::move(*lease)};
  }

  // Counts leases of every origin: leased folders, open articles and resource grants. It uses
  // find, so asking about an unknown version adds no row.
  std::size_t lease_count(const std::string& id, const std::string& version) {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(id + "/" + version);
    return found == counts_.end() ? 0 : found->second;
  }

  // Consulted by lease_registered alone; open_article and article_resource work without an entry
  // here.
  std::set<std::string> registered;
  // Checked in acquire, so an entry blocks new leases on every path, even for an article that is
  // already open.
  std::set<std::string> reserved;
  vorlane_storage::catalog::CatalogSnapshot snapshot;
  // Atomic because they are raised outside the mutex.
  std::atomic<int> calls{0};
  std::atomic<int> resource_calls{0};
  // Runs after each granted resource read, on the reading thread.
  std::function<void()> after_resource_call;

 private:
  // What an open token stands for. Its lease holds the version from open_article to
  // release_article.
  struct Article {
    std::string id;
    std::string version;
    std::set<std::string> admitted;
    std::unique_ptr<VersionHold> lease;
  };
  std::filesystem::path root_;
  std::mutex mutex_;
  std::map<std::string, std::size_t> counts_;
  std::map<std::string, Article> articles_;
};

// The headword has a default, so a test that cares only about the markup can give the html alone.
struct TestArticle {
  std::string html;
  std::vector<std::string> resource_keys;
  std::vector<model::entry::EntryLink> links;
  std::string headword = "кот";
};

// Builds a package of the given articles (entry ids as the builder assigns
// them) and resources (key, bytes) at the engine's folder for (id, version),
// registers the version and answers the entry ids in order.
inline std::vector<std::string> build_package(
    FakeEngine& engine, const std::filesystem::path& scratch, const std::string& id,
    const std::string& version, const std::vector<TestArticle>& articles,
    const std::vector<std::pair<std::string, std::string>>& resources,
    const std::string& importer = "builtin.import.dsl", const std::string& title = "Словарь") {
  auto metadata = model::package::PackageMetadata::make(id, version);
  metadata.importer_id = importer;
  metadata.metadata.title = title;
  const auto folder = engine.package_path(id, version).value();
  // Only the parent is made here; the folder itself is left to the builder.
  std::filesystem::create_directories(folder.parent_path());
  auto builder = vorlane_storage::package::PackageBuilder::create(folder, metadata);
  // EXPECT is used throughout, since ASSERT needs a function that returns void.
  EXPECT_TRUE(builder) << builder.error();
  for (std::size_t i = 0; i < articles.size(); ++i) {
    model::entry::ImportedEntry entry;
    entry.source_id = "s" + std::to_string(i);
    entry.source_name = "test";
    entry.raw_headwords = {articles[i].headword};
    entry.headwords = {{articles[i].headword, model::entry::normalize_text(articles[i].headword),
                        model::entry::HeadwordKind::primary}};
    entry.display_headword = articles[i].headword;
    entry.html = articles[i].html;
    entry.links = articles[i].links;
    entry.resource_keys = articles[i].resource_keys;
    entry.source_fingerprint = "fp" + std::to_string(i);
    auto pushed = builder->push(std::move(entry));
    EXPECT_TRUE(pushed) << pushed.error();
  }
  std::filesystem::create_directories(scratch);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const auto file = scratch / (id + version + std::to_string(i));
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the builder is given the path.
    std::ofstream(file, std::ios::binary) << resources[i].second;
    auto stored = builder->resource({resources[i].first, file});
    EXPECT_TRUE(stored) << stored.error();
  }
  // finish() is called on an rvalue and uses up the builder; nothing may be pushed after it.
  auto finished = std::move(*builder).finish();
  EXPECT_TRUE(finished) << finished.error();
  // Registered only once the package is finished, so lease_registered does not hand out a
  // half-built folder.
  engine.registered.insert(id + "/" + version);
  auto reader = vorlane_storage::package::PackageReader::open(folder);
  EXPECT_TRUE(reader);
  std::vector<std::string> ids;
  // One page of 256 is read, so a test package should not hold more articles than that.
  auto page = reader->entries_page(256, std::nullopt);
  EXPECT_TRUE(page);
  for (const auto& stored : *page) ids.push_back(stored.entry_id);
  return ids;
}

}  // namespace vorlane_host::library::testing
