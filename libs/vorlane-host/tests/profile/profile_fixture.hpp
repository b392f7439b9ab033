#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_storage/catalog/catalog.hpp"
#include "vorlane_storage/database.hpp"
#include "vorlane_storage/user_data/user_data.hpp"

namespace vorlane_host::profile_test {

namespace stdfs = std::filesystem;
using vorlane_model::json::Value;

inline void write_file(const stdfs::path& path, const std::string& content) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline Value native(const stdfs::path& path) {
  return Value{{"encoding", "unix_bytes"},
               {"value", vorlane_module_contracts::wire::NativePathV1::from_path(path)->value}};
}

inline Value module_ref(const std::string& id) {
  return Value{{"id", id},
               {"version", "1.0.0"},
               {"target", "x86_64-unknown-linux-gnu"},
               {"archive_sha256", std::string(64, 'c')}};
}

// An import job whose source lies in its own folder under the profile's
// staging area, bound to an importer module.
inline Value import_job(const std::string& job_id, const stdfs::path& profile,
                        const std::string& module, const std::string& stage = "ready") {
  stdfs::path input = profile / "staging" / job_id / "input";
  return Value{{"job_id", job_id},
               {"kind", "import"},
               {"stage", stage},
               {"import_binding",
                {{"binding_kind", "module"},
                 {"module_ref", module_ref(module)},
                 {"worker_protocol", 1},
                 {"import_contract", 1}}},
               {"source",
                {{"main", native(input / "words.dsl")},
                 {"attachments", Value::array({native("/outside/extra.css")})},
                 {"scratch_dir", native(profile / "staging" / job_id / "scratch")}}},
               {"sources", Value::array({{{"path", native(input / "words.dsl")},
                                          {"sha256", std::string(64, 'a')},
                                          {"bytes", 5}}})}};
}

// A small but complete profile: a catalog with two jobs pinned to one
// module build and one to another, user settings, one package version,
// a job folder and an import workspace in staging.
inline void make_profile(const stdfs::path& profile) {
  stdfs::create_directories(profile);
  {
    auto catalog = vorlane_storage::catalog::Catalog::open(profile);
    ASSERT_TRUE(catalog) << catalog.error();
    for (const auto& [id, module] : {std::pair{"job-b", "ru.brindlow.import.mdx"},
                                     std::pair{"job-a", "ru.brindlow.import.dsl"},
                                     std::pair{"job-c", "ru.brindlow.import.dsl"}}) {
      ASSERT_TRUE(catalog->save_job(id, import_job(id, profile, module)));
    }
    auto user = vorlane_storage::user_data::UserData::open(profile);
    ASSERT_TRUE(user);
    ASSERT_TRUE(user->set_setting("theme", "dark"));
  }
  write_file(profile / "packages/en-ru/v1/manifest.json", "{\"schema\":1}");
  write_file(profile / "packages/en-ru/v1/content.sqlite", std::string(70000, 'x'));
  write_file(profile / "packages/en-ru/v1/resources" / std::string(64, 'e'), "picture");
  write_file(profile / "staging/job-a/input/words.dsl", "#NAME");
  write_file(profile / "staging/.source-abc123/chosen.dsl", "#NAME workspace");
  write_file(profile / "search-assist.sqlite", "typo");
}

// Every regular file below a folder with its bytes. Left out: the lock file,
// and the shared-memory index and empty log that any SQLite reader of a
// database in WAL mode creates beside it; none of them holds library data.
using Tree = std::map<std::string, std::string>;
inline Tree snapshot(const stdfs::path& folder) {
  Tree tree;
  if (!stdfs::exists(folder)) return tree;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "host.lock" || name.ends_with("-shm")) continue;
    if (name.ends_with("-wal") && entry.file_size() == 0) continue;
    tree[entry.path().lexically_relative(folder).string()] = read_file(entry.path());
  }
  return tree;
}

// The names whose bytes differ between two trees, for short failure texts:
// empty when the trees are equal.
inline std::string tree_difference(const Tree& expected, const Tree& actual) {
  std::string out;
  for (const auto& [name, bytes] : expected) {
    auto found = actual.find(name);
    if (found == actual.end()) {
      out += "missing " + name + "; ";
    } else if (found->second != bytes) {
      out += "changed " + name + "; ";
    }
  }
  for (const auto& [name, bytes] : actual) {
    if (!expected.contains(name)) out += "extra " + name + "; ";
  }
  return out;
}

// Names in a folder that begin with `prefix`.
inline int count_prefixed(const stdfs::path& folder, const std::string& prefix) {
  int count = 0;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(prefix)) ++count;
  }
  return count;
}

inline vorlane_module_contracts::compatibility::CoreCapabilities capabilities() {
  return *vorlane_module_contracts::compatibility::CoreCapabilities::v1("1.4.0",
                                                                        "x86_64-linux-gnu");
}

inline void set_catalog_version(const stdfs::path& profile, int version) {
  auto db = vorlane_storage::open_database(profile / "library.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute_batch("PRAGMA user_version=" + std::to_string(version)).app());
}

// Turns the profile's catalog back into the form an older build wrote:
// version 1 has the same tables without the archive of job diagnostics, and
// its import jobs carry no importer binding.
inline void make_older_catalog(const stdfs::path& profile, std::uint32_t version) {
  ASSERT_EQ(version, 1u) << "only version 1 precedes the current catalog";
  auto db = vorlane_storage::open_database(profile / "library.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute_batch("DROP INDEX IF EXISTS jobs_import_dictionary;"
                                "DROP TABLE IF EXISTS job_diagnostics;"
                                "UPDATE jobs SET data=json_remove(data,'$.import_binding');"
                                "PRAGMA user_version=1;")
                  .app());
}

}  // namespace vorlane_host::profile_test
