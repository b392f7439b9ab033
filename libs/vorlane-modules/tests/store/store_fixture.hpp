#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../folder_names.hpp"
#include "../package/package_fixture.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_modules/package/digest.hpp"
#include "vorlane_modules/store/store.hpp"

namespace vorlane_modules::store::testing {

using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_modules_testing::PackageSpec;
namespace stdfs = std::filesystem;

// A worker module of this build's target: an executable entry point and a
// plain data file.
inline PackageSpec worker_spec() {
  auto text = vorlane_module_contracts::testing::ManifestText::minimal_ui();
  text.set("module_id", R"("ru.brindlow.worker")")
      .set("kind", R"("worker")")
      .set("target",
           "\"" + std::string(vorlane_module_contracts::compatibility::kCoreTarget) + "\"")
      .set("requires", R"({"host_api":"^1.0","worker_protocol":1,"import_contract":1})")
      .set("entrypoint", R"("payload/bin/worker")");
  return {package::testing::parse_manifest(text.text()),
          {{"payload/bin/worker", "#!/bin/sh\nexit 0\n", true},
           {"payload/data/table.txt", "one two three\n"}}};
}

// The manifest as the package signs it, its files those of the payload.
inline vorlane_module_contracts::manifest::ModuleManifestV1 signed_manifest(
    const PackageSpec& spec) {
  return package::testing::parse_manifest(vorlane_modules_testing::manifest_bytes(spec));
}

using vorlane_modules::testing::names_in;

// Every path below a folder, relative to it, folders included.
inline std::set<std::string> tree_of(const stdfs::path& folder) {
  std::set<std::string> paths;
  std::error_code error;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder, error)) {
    paths.insert(entry.path().lexically_relative(folder).generic_string());
  }
  return paths;
}

inline mode_t permission_bits(const stdfs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A store under a fresh test folder and packages written beside it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(folder_.path() / "modules");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }

  Store& store() { return *store_; }

  stdfs::path write_package(const PackageSpec& spec, const std::string& name = "module.vlmod") {
    const auto path = folder_.path() / name;
    EXPECT_TRUE(vorlane_modules_testing::write_package(path, spec));
    return path;
  }

  // The reference of a package file: the manifest's, with the file's hash.
  ModuleRef ref_of(const PackageSpec& spec, const stdfs::path& package) {
    auto digest = package::hash_file(package);
    EXPECT_TRUE(digest);
    return spec.manifest.module_ref(digest->sha256);
  }

  // Caches, stages and moves a package into its version folder the way an
  // installation does; returns the reference.
  ModuleRef install(const PackageSpec& spec, const std::string& name = "module.vlmod") {
    auto cached = store().cache_local(write_package(spec, name), trust_, core_);
    EXPECT_TRUE(cached) << cached.error();
    auto staged = store().prepare(cached->entry.module_ref, "op", trust_, core_);
    EXPECT_TRUE(staged) << staged.error();
    auto target = store().version(cached->entry.module_ref);
    EXPECT_TRUE(target);
    EXPECT_TRUE(vorlane_model::fs::create_folders(target->parent_path()));
    EXPECT_TRUE(vorlane_model::fs::rename_exclusive(staged->root, *target));
    return cached->entry.module_ref;
  }

  vorlane_testing::TestFolder folder_;
  std::optional<Store> store_;
  trust::TrustStore trust_ = package::testing::trusted_store();
  vorlane_module_contracts::compatibility::CoreCapabilities core_ =
      package::testing::capabilities();
};

}  // namespace vorlane_modules::store::testing
