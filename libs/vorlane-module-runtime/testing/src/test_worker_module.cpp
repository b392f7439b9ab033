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

std::string manifest_text(std::uint64_t size, const std::string& sha256) {
  return R"({"manifest_version":1,"module_id":"org.vorlane.testworker","version":"1.2.0-beta.1",)"
         R"("kind":"worker","target":"linux-x86_64",)"
         R"("requires":{"host_api":"^1.0","worker_protocol":1,"import_contract":1},)"
         R"("provides":["import.dsl"],"entrypoint":"bin/worker",)"
         R"("files":[{"path":"bin/worker","bytes":)" +
         std::to_string(size) + R"(,"sha256":")" + sha256 +
         R"(","executable":true}],)"
         R"("provenance":{"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})";
}

}  // namespace

std::filesystem::path TestWorkerModule::program() {
  return VORLANE_TEST_WORKER_PROGRAM;
}

TestWorkerModule::TestWorkerModule(const vorlane_model::json::Value& scenario)
    : manifest_([] {
        static const std::string program_bytes = read_whole(program());
        static const std::string text =
            manifest_text(program_bytes.size(), vorlane_model::crypto::sha256_hex(program_bytes));
        return *vorlane_model::json::from_text<
            vorlane_module_contracts::manifest::ModuleManifestV1>(text);
      }()) {
  static std::atomic<int> counter{0};
  root_ = std::filesystem::temp_directory_path() /
          ("vorlane-worker-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_ / "bin");
  std::filesystem::copy_file(program(), root_ / "bin" / "worker");
  std::filesystem::permissions(root_ / "bin" / "worker", std::filesystem::perms(0755));
  std::ofstream(root_ / "module.json", std::ios::binary)
      << vorlane_model::json::to_compact(manifest_);
  set_scenario(scenario);
}

TestWorkerModule::~TestWorkerModule() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void TestWorkerModule::set_scenario(const vorlane_model::json::Value& scenario) const {
  std::ofstream(root_ / "scenario.json", std::ios::binary) << scenario.dump();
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
