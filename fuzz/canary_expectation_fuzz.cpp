// The probe's reading of a module's canary description: the strict object
// reader, then the bounds and the sample path rule against a fixed manifest.
// Anything but an accepted description fails with a documented code, and an
// accepted one lies within its bounds and names only declared samples.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_runtime/probe/canary_expectation.hpp"

namespace {

// A manifest with nothing in it but what its reader requires.
vorlane_module_contracts::manifest::ModuleManifestV1 bare_manifest() {
  return *vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleManifestV1>(
      R"({"manifest_version":1,"module_id":"org.example.canary","version":"1.0.0","kind":"worker",)"
      R"("target":"linux-x86_64","requires":{"host_api":"^1.0"},"provides":[],"entrypoint":"bin/w",)"
      R"("files":[],"provenance":{"git_sha":"a","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})");
}

using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_runtime::probe::CanaryExpectation;

const ModuleManifestV1& manifest() {
  static const ModuleManifestV1 declared = [] {
    ModuleManifestV1 manifest = bare_manifest();
    const std::string digest(64, '0');
    manifest.files = {ModuleFile{"payload/probe.json", 2, digest, false},
                      ModuleFile{"payload/probe/a.dsl", 1, digest, false},
                      ModuleFile{"payload/probe/b.ann", 1, digest, false},
                      ModuleFile{"payload/probe/../c", 1, digest, false},
                      ModuleFile{"payload/probe/run", 1, digest, true},
                      ModuleFile{"payload/d.dsl", 1, digest, false}};
    return manifest;
  }();
  return declared;
}

bool declared_sample(const std::string& path) {
  return path == "payload/probe/a.dsl" || path == "payload/probe/b.ann";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto expectation = CanaryExpectation::parse(text);
  if (!expectation) {
    VORLANE_FUZZ_CHECK(expectation.error().code == "invalid_data");
    return 0;
  }
  // What was read writes and reads back as the same record.
  auto again = CanaryExpectation::parse(vorlane_model::json::to_compact(*expectation));
  VORLANE_FUZZ_CHECK(again && *again == *expectation);
  auto bounded = expectation->check_bounds();
  if (bounded) {
    VORLANE_FUZZ_CHECK(expectation->entries >= 1 && expectation->entries <= 1024);
    VORLANE_FUZZ_CHECK(expectation->attachments.size() <= 32);
    VORLANE_FUZZ_CHECK(!expectation->headwords.empty() && expectation->headwords.size() <= 256);
    VORLANE_FUZZ_CHECK(!expectation->texts.empty() && expectation->texts.size() <= 256);
    VORLANE_FUZZ_CHECK(expectation->resources.size() <= 128);
  } else {
    VORLANE_FUZZ_CHECK(bounded.error().code == "worker_canary_failed");
  }
  auto paths = expectation->check_paths(manifest());
  if (!paths) {
    VORLANE_FUZZ_CHECK(paths.error().code == "worker_canary_failed");
    return 0;
  }
  VORLANE_FUZZ_CHECK(declared_sample(expectation->source));
  for (const auto& attachment : expectation->attachments) {
    VORLANE_FUZZ_CHECK(declared_sample(attachment));
  }
  return 0;
}
