#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "../package/package_fixture.hpp"
#include "../resolver/resolver_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules_testing/package_writer.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_modules::installer::testing {

using resolver::testing::Dependencies;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::manifest::ModuleSet;
using vorlane_module_contracts::manifest::UpdatePlan;
using Manager = std::shared_ptr<ModuleManager>;

inline ModuleId module_id(const std::string& text) {
  return *ModuleId::from_str(text);
}

// A UI module build that exists only as a registry row (no package, no
// folder), enough for set checks and plans; its one payload file declares
// `bytes`.
inline CatalogEntry entry_of(const std::string& id, const std::string& version,
                             const Dependencies& dependencies = {}, char hash = 'a',
                             std::uint64_t bytes = 12) {
  auto entry = resolver::testing::entry(id, version, dependencies, hash);
  entry.manifest.files.at(0).bytes = bytes;
  return entry;
}

inline ModuleSet set_of(std::initializer_list<CatalogEntry> entries) {
  ModuleSet set;
  for (const auto& entry : entries) set.insert_or_assign(entry.module_ref.id, entry.module_ref);
  return set;
}

template <class R>
void expect_error(const R& result, const std::string& code, const std::string& message = {}) {
  ASSERT_FALSE(result) << "expected " << code;
  EXPECT_EQ(result.error().code, code) << result.error().message;
  if (!message.empty()) {
    EXPECT_EQ(result.error().message, message);
  }
}

// A module root in a fresh folder and the ways tests fill it: registry rows
// only, real cached packages, installed version folders, committed sets.
class ManagerTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::filesystem::path root() const { return folder_ / "modules"; }

  vorlane_model::error::Result<Manager> try_open(
      trust::TrustStore trust = package::testing::trusted_store()) {
    return ModuleManager::open(root(), std::move(trust), package::testing::capabilities());
  }
  Manager open() {
    auto manager = try_open();
    EXPECT_TRUE(manager) << manager.error();
    return manager ? *manager : nullptr;
  }

  // Records `entry` as cached in the registry.
  static void seed(const Manager& manager, const CatalogEntry& entry) {
    auto saved = manager->db()->save_cached(entry, "release");
    ASSERT_TRUE(saved) << saved.error();
  }

  // Writes a real signed package of `id` at `version` and caches it.
  CatalogEntry cache(const Manager& manager, const std::string& id, const std::string& version,
                     const std::string& content = "export default 1;\n") {
    auto spec = package::testing::good_spec();
    spec.manifest = resolver::testing::entry(id, version).manifest;
    spec.payload = {{"payload/panel.js", content}};
    const auto path = folder_ / (id + "-" + version + ".vlmod");
    auto written = vorlane_modules_testing::write_package(path, spec);
    auto entry = written ? manager->cache_package(path) : std::unexpected(written.error());
    if (!entry) {
      ADD_FAILURE() << entry.error();
      std::abort();
    }
    return std::move(*entry);
  }

  // Extracts a cached version into its version folder and marks it
  // installed, as an installation does.
  static void install(const Manager& manager, const ModuleRef& ref) {
    auto trust = manager->trusted()->clone();
    auto staged = manager->store().prepare(ref, "fixture", trust, manager->capabilities());
    ASSERT_TRUE(staged) << staged.error();
    auto target = manager->store().version(ref);
    ASSERT_TRUE(target);
    ASSERT_TRUE(vorlane_model::fs::create_folders(target->parent_path()));
    std::filesystem::rename(staged->root, *target);
    auto marked = manager->db()->set_status(ref, "installed");
    ASSERT_TRUE(marked) << marked.error();
  }

  // Makes `next` the active set through an operation `id`, leaving the row
  // in state `committed` unless `finish`.
  static void commit(const Manager& manager, const ModuleSet& next,
                     const std::string& id = "11111111-1111-4111-8111-111111111111",
                     bool finish = true) {
    auto snapshot = manager->snapshot();
    ASSERT_TRUE(snapshot);
    UpdatePlan plan;
    plan.base_revision = snapshot->revision;
    plan.previous = snapshot->active;
    plan.next = next;
    auto registry = manager->db();
    ASSERT_TRUE(registry->start_operation(id, plan));
    ASSERT_TRUE(registry->commit(id, plan));
    using State = vorlane_module_contracts::manifest::ModuleOperationState;
    if (finish) {
      ASSERT_TRUE(registry->state(id, State::ready, std::nullopt));
    }
  }

  vorlane_testing::TestFolder folder_;
};

}  // namespace vorlane_modules::installer::testing
