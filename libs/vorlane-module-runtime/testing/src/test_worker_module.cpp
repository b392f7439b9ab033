/*
 * Builds a worker module on disk for tests and removes it again. The constructor composes the
 * manifest as JSON text, parses it, then fills a temporary folder with the program, the extra
 * files, the manifest and a scenario. The parsed manifest and the folder path are shared state:
 * staged() and invocation() describe the same module from them. The folder lives only as long as
 * the object, so whatever uses those results must finish first.
 */
#include "vorlane_module_runtime_testing/test_worker_module.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_runtime_testing {

namespace {

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The path goes into the JSON unescaped, so it must hold no quotes or backslashes. Size and hash
// both come from the given bytes, which keeps them in step.
std::string file_entry(const std::string& path, const std::string& bytes, bool executable) {
  return R"({"path":")" + path + R"(","bytes":)" + std::to_string(bytes.size()) + R"(,"sha256":")" +
         vorlane_model::crypto::sha256_hex(bytes) + R"(","executable":)" +
         (executable ? "true" : "false") + "}";
}

std::string manifest_text(const std::string& program_bytes, const TestModuleOptions& options) {
  std::string provides;
  for (const auto& capability : options.provides) {
    // The comma depends on what is already collected: "a" then "b" gives "a","b", and an empty
    // list leaves an empty JSON array.
    provides += (provides.empty() ? "\"" : ",\"") + capability + "\"";
  }
  std::string files = file_entry("bin/worker", program_bytes, true);
  for (const auto& file : options.files) {
    files += "," + file_entry(file.path, file.bytes, file.executable);
  }
  // Without a value the key is left out altogether rather than written as null.
  const std::string contract =
      options.export_contract ? R"(,"export_contract":)" + std::to_string(*options.export_contract)
                              : std::string();
  return R"({"manifest_version":1,"module_id":"org.vorlane.testworker","version":"1.2.0-beta.1",)"
         R"("kind":"worker","target":"linux-x86_64",)"
         R"("requires":{"host_api":"^1.0","worker_protocol":1,"import_contract":1)" +
         contract + R"(},"provides":[)" + provides + R"(],"entrypoint":"bin/worker","files":[)" +
         files +
         R"(],"provenance":{"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})";
}

}  // namespace

std::filesystem::path TestWorkerModule::program() {
  return VORLANE_TEST_WORKER_PROGRAM;
}

TestWorkerModule::TestWorkerModule(const TestModuleOptions& options,
                                   const vorlane_model::json::Value& scenario)
    : manifest_([&options] {
        // Read once per process and reused by later instances, so the program must not change on
        // disk during a run: the hash would no longer match the copy made below.
        static const std::string program_bytes = read_whole(program());
        return *vorlane_model::json::from_text<
            vorlane_module_contracts::manifest::ModuleManifestV1>(
            manifest_text(program_bytes, options));
      }()) {
  static std::atomic<int> counter{0};
  // The pid separates parallel test processes and the counter separates instances within one, so
  // the second module of process 4242 ends in "4242-1".
  root_ = std::filesystem::temp_directory_path() /
          ("vorlane-worker-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Pids get reused, and copy_file fails on an existing target, so a folder left by a killed run
  // has to go first.
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_ / "bin");
  std::filesystem::copy_file(program(), root_ / "bin" / "worker");
  std::filesystem::permissions(root_ / "bin" / "worker", std::filesystem::perms(0755));
  for (const auto& file : options.files) {
    // Paths may be nested, and ofstream does not create missing folders.
    std::filesystem::create_directories((root_ / file.path).parent_path());
    std::ofstream(root_ / file.path, std::ios::binary) << file.bytes;
  }
  std::ofstream(root_ / "module.json", std::ios::binary)
      << vorlane_model::json::to_compact(manifest_);
  set_scenario(scenario);
}

TestWorkerModule::~TestWorkerModule() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// Replaces the whole file, so a test can switch scenarios on an existing module.
void TestWorkerModule::set_scenario(const vorlane_model::json::Value& scenario) const {
  std::ofstream(root_ / "scenario.json", std::ios::binary) << scenario.dump();
}

std::shared_ptr<const vorlane_modules::package::StagedModule> TestWorkerModule::staged() const {
  // The digest text is fixed, not computed from the files. invocation() passes the same one, so
  // both refs agree.
  return std::make_shared<const vorlane_modules::package::StagedModule>(
      vorlane_modules::package::StagedModule{manifest_, manifest_.module_ref(std::string(64, 'a')),
                                             root_, nullptr});
}

vorlane_module_runtime::process::WorkerInvocation TestWorkerModule::invocation() const {
  using namespace std::chrono_literals;
  return {manifest_.module_ref(std::string(64, 'a')),
          root_,
          manifest_.entrypoint,
          2000ms,
          2000ms,
          300ms};
}

}  // namespace vorlane_module_runtime_testing
