#pragma once

// The 50 MB package the module package benchmarks share, the store that
// trusts its key, and how a case reports its timings beside its baseline.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plain_curl_get.hpp"
#include "side_by_side.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_modules_testing/package_writer.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace vorlane_bench::module_package {

namespace keys = vorlane_modules_testing;
using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_modules::trust::TrustStore;
using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kFiles = 50;
inline constexpr std::size_t kFileBytes = 1000 * 1000;

inline double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Bytes that deflate cannot shrink, as built code and media mostly are, so
// the package is as large as its payload.
inline std::string noise(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  for (auto& byte : bytes) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    byte = static_cast<char>(seed >> 56);
  }
  return bytes;
}

inline constexpr const char* kManifest =
    R"({"manifest_version":1,"module_id":"ru.brindlow.reader","version":"1.4.0","kind":"ui",)"
    R"("target":"any","requires":{"host_api":"^1.0","ui_sdk":"^1"},)"
    R"("entrypoint":"payload/file-0.bin","files":[],)"
    R"("provenance":{"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})";

// A 50 MB package signed by the test release key, and a store that trusts it.
struct Package {
  std::filesystem::path path;
  TrustStore trust;
  CoreCapabilities capabilities;
};

inline std::filesystem::path bench_folder() {
  auto folder = std::filesystem::temp_directory_path() / "vorlane-module-package-bench";
  std::filesystem::create_directories(folder);
  return folder;
}

inline Package make_package() {
  keys::PackageSpec spec{
      *vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleManifestV1>(
          kManifest),
      {}};
  for (std::size_t index = 0; index < kFiles; ++index) {
    spec.payload.push_back(
        {"payload/file-" + std::to_string(index) + ".bin", noise(kFileBytes, index + 1)});
  }
  const auto path = bench_folder() / "reader.vlmod";
  if (!keys::write_package(path, spec)) std::abort();
  auto trust = TrustStore::production(keys::root_key().public_key());
  vorlane_modules::trust::TrustDocument trusted;
  trusted.revision = 1;
  trusted.keys.emplace("release", keys::release_entry(keys::release_key()));
  const auto document = keys::sign_document(trusted);
  if (!trust || !trust->apply_document(document.bytes, document.signature)) std::abort();
  auto capabilities =
      CoreCapabilities::v1("1.0.0", vorlane_module_contracts::compatibility::kCoreTarget);
  if (!capabilities) std::abort();
  return {path, std::move(*trust), std::move(*capabilities)};
}

inline const Package& package() {
  static const Package made = make_package();
  return made;
}

// The counters of one case: our p50 and p95, the baseline's, and the ratio
// of the medians.
inline void report(benchmark::State& state, const std::vector<double>& ours,
                   const std::vector<double>& plain) {
  report_versus(state, ours, plain, "plain_");
}

}  // namespace vorlane_bench::module_package
