/*
 * Checks that an importer can be held and called through a shared pointer to the const interface.
 * RefusingImporter implements the operations with fixed answers and keeps no state, so the test
 * depends on the interface alone. Most of the check happens when the file is compiled: an
 * operation that lost its const would no longer match the overrides here.
 */
#include "vorlane_module_contracts/worker/import_executor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace vorlane_module_contracts::import {
namespace {

// The engine shares one importer between threads through a handle to const,
// so every operation must be callable on a const object.
class RefusingImporter final : public ImportExecutor {
 public:
  vorlane_model::error::Result<std::vector<manifest::SourceFilter>> source_filters(
      std::string_view) const override {
    // An empty list is a successful answer, distinct from the errors returned below.
    return std::vector<manifest::SourceFilter>{};
  }
  vorlane_model::error::Result<manifest::ImportBinding> select_binding(
      std::string_view) const override {
    return vorlane_model::error::fail("capability_unavailable",
                                      "Установите совместимый модуль импорта");
  }
  vorlane_model::error::Result<void> validate_binding(
      const manifest::ImportBinding&) const override {
    return vorlane_model::error::fail("module_version_unavailable", "Worker недоступен");
  }
  vorlane_model::error::Result<std::optional<std::vector<std::string>>> inspect_archive(
      const manifest::ImportBinding&, const vorlane_model::import::SourceSelection&,
      const vorlane_model::import::ImportOptions&,
      const vorlane_model::import::CancelToken&) const override {
    // This is a success that carries no list, which the return type keeps apart from both an empty
    // list and an error.
    return std::nullopt;
  }
  vorlane_model::error::Result<vorlane_model::import::ImportSummary> execute(
      const manifest::ImportBinding&, const vorlane_model::import::SourceSelection&,
      const vorlane_model::import::ImportOptions&, vorlane_model::import::ImportSink&,
      const vorlane_model::import::CancelToken&) const override {
    return vorlane_model::error::fail("module_version_unavailable", "Worker недоступен");
  }
};

TEST(ImportExecutorTest, IsUsableThroughASharedConstHandle) {
  // Checked at compile time: the interface cannot be created on its own, and deleting an importer
  // through a pointer to it runs the derived destructor.
  static_assert(std::is_abstract_v<ImportExecutor>);
  static_assert(std::has_virtual_destructor_v<ImportExecutor>);
  // The pointer is converted to the const interface here, so the calls below compile only for
  // const operations and reach the overrides by virtual dispatch.
  const std::shared_ptr<const ImportExecutor> importer = std::make_shared<RefusingImporter>();
  auto filters = importer->source_filters("import.dsl");
  ASSERT_TRUE(filters.has_value());
  EXPECT_TRUE(filters->empty());
  EXPECT_EQ(importer->select_binding("import.dsl").error().code, "capability_unavailable");
}

}  // namespace
}  // namespace vorlane_module_contracts::import
