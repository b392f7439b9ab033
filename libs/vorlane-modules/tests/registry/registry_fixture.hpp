/*
 * Shared helpers for the registry tests: builders for refs, catalog entries, sets and plans, a
 * check for failed results, and a fixture around one database file. The fixture opens the registry
 * on first use, while its side helpers open their own connections to the same file. A test can
 * therefore prepare the file before the registry sees it and inspect the stored rows afterwards.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "manifest_text.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_modules/registry/registry.hpp"
#include "vorlane_storage/sqlite/connection.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_modules::registry::testing {

using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::manifest::ModuleSet;
using vorlane_module_contracts::manifest::UpdatePlan;

// The id and version must be valid, since the parsed results are used unchecked. The hash is one
// character repeated 64 times, so a different letter gives a different ref.
inline ModuleRef make_ref(const std::string& id, const std::string& version, char hash = 'a',
                          const std::string& target = "any") {
  return ModuleRef{*ModuleId::from_str(id),
                   *vorlane_module_contracts::semver::Version::parse(version), target,
                   std::string(64, hash)};
}

// Goes through the JSON decoder rather than filling fields, so the entry has the form a decoded
// catalog would give. The manifest text is the same whatever the ref.
inline CatalogEntry make_entry(const ModuleRef& ref, std::uint64_t archive_bytes = 100) {
  const auto manifest = vorlane_module_contracts::testing::ManifestText::minimal_ui().text();
  auto entry = vorlane_model::json::from_text<CatalogEntry>(
      R"({"module_ref":)" + vorlane_model::json::to_compact(ref) + R"(,"manifest":)" + manifest +
      R"(,"archive_bytes":)" + std::to_string(archive_bytes) + R"(,"url":"https://m.example/a"})");
  EXPECT_TRUE(entry) << entry.error().message;
  return *entry;
}

// One ref per id, the last one winning: alpha 1.0.0 followed by alpha 1.0.1 leaves just 1.0.1.
inline ModuleSet set_of(std::initializer_list<ModuleRef> refs) {
  ModuleSet set;
  for (const auto& ref : refs) set.insert_or_assign(ref.id, ref);
  return set;
}

// The fields not set here keep their defaults.
inline UpdatePlan plan_of(std::uint64_t base, ModuleSet previous, ModuleSet next) {
  UpdatePlan plan;
  plan.base_revision = base;
  plan.previous = std::move(previous);
  plan.next = std::move(next);
  return plan;
}

// Works for a result of any value type. The ASSERT leaves only this function, so the calling test
// goes on after a failure.
template <class R>
void expect_error(const R& result, const std::string& code, const std::string& message) {
  ASSERT_FALSE(result) << "expected " << code;
  EXPECT_EQ(result.error().code, code);
  EXPECT_EQ(result.error().message, message);
}

// Shared by "module_database_error" and "disk_full"; just the code tells them apart.
inline constexpr const char* kDbMessage = "Не удалось выполнить операцию с registry модулей";
inline constexpr const char* kInvalidData = "Некорректные данные пакета или API";

// A registry in a fresh folder, and a second connection to the same file for
// looking at rows and tampering with them the way a damaged file would.
class RegistryTest : public ::testing::Test {
 protected:
  // Opened on the first call and kept, so rows written through side_sql before that are what the
  // registry finds.
  Registry& registry() {
    if (!registry_) {
      auto opened = Registry::open(path());
      EXPECT_TRUE(opened) << opened.error();
      registry_.emplace(std::move(*opened));
    }
    return *registry_;
  }
  // The next registry() call opens the same file again.
  void close() { registry_.reset(); }
  [[nodiscard]] std::filesystem::path path() const { return folder_ / "registry.sqlite"; }

  // Opens the file without the registry, so no schema version check stands in the way of a test
  // that sets one.
  vorlane_storage::sqlite::Connection side() {
    auto connection = vorlane_storage::sqlite::Connection::open(path());
    EXPECT_TRUE(connection);
    return std::move(*connection);
  }
  void side_sql(const std::string& sql) {
    auto connection = side();
    auto done = connection.execute_batch(sql);
    ASSERT_TRUE(done) << done.error().detail;
  }
  // A failed query marks the test as failed and yields -1.
  std::int64_t side_int(const std::string& sql) {
    auto connection = side();
    auto value = connection.query_int64(sql);
    EXPECT_TRUE(value) << value.error().detail;
    return value.value_or(-1);
  }
  // Reads the first column of the first row; a query without rows fails the test.
  std::string side_text(const std::string& sql) {
    auto connection = side();
    auto query = connection.prepare(sql);
    EXPECT_TRUE(query);
    auto row = query->step();
    EXPECT_TRUE(row && *row);
    return query->is_null(0) ? "NULL" : query->string(0);
  }

  // Declared before the registry, so it is destroyed after it and the database is closed first.
  vorlane_testing::TestFolder folder_;
  std::optional<Registry> registry_;
};

}  // namespace vorlane_modules::registry::testing
