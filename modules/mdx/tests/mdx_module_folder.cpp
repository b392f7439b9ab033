/*
 * Lays out a module folder on disk from the build's manifest, payload and worker, whose paths come
 * from macros, and describes it to tests as a worker invocation or a staged module. The manifest
 * in memory and "module.json" are rewritten together from the files found under "payload/", after
 * construction and after each replacement. An invocation or staged module reads the manifest when
 * it is requested, so ask for it after replacing files.
 */
#include "mdx_module_folder.hpp"

#include <fstream>
#include <sstream>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_mdx_import::testing {

namespace {

namespace fs = std::filesystem;
using vorlane_module_contracts::manifest::ModuleFile;

std::string read_whole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace

MdxModuleFolder::MdxModuleFolder()
    : manifest_(
          *vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleManifestV1>(
              read_whole(VORLANE_MDX_MANIFEST))) {
  fs::copy(VORLANE_MDX_PAYLOAD, root() / "payload", fs::copy_options::recursive);
  // copy_file does not create directories, so the entrypoint's folder has to exist first.
  fs::create_directories((root() / manifest_.entrypoint).parent_path());
  fs::copy_file(VORLANE_MDX_WORKER, root() / manifest_.entrypoint);
  fs::permissions(root() / manifest_.entrypoint, fs::perms(0755));
  // Comes last because it lists what is on disk, the worker included.
  write_manifest();
}

void MdxModuleFolder::replace_payload_file(const std::string& relative, const std::string& bytes) {
  std::ofstream(root() / "payload" / relative, std::ios::binary | std::ios::trunc) << bytes;
  write_manifest();
}

// Walks "payload/" alone, so "module.json" does not list itself.
void MdxModuleFolder::write_manifest() {
  manifest_.files.clear();
  for (const auto& entry : fs::recursive_directory_iterator(root() / "payload")) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = read_whole(entry.path());
    // Relative to the root and with forward slashes, the form the comparison with the entrypoint
    // below relies on.
    const std::string path = fs::relative(entry.path(), root()).generic_string();
    manifest_.files.push_back(ModuleFile{path, bytes.size(),
                                         vorlane_model::crypto::sha256_hex(bytes),
                                         path == manifest_.entrypoint});
  }
  std::ofstream(root() / "module.json", std::ios::binary | std::ios::trunc)
      << vorlane_model::json::to_compact(manifest_);
}

vorlane_module_runtime::process::WorkerInvocation MdxModuleFolder::invocation() const {
  using namespace std::chrono_literals;
  return {manifest_.module_ref(std::string(64, 'a')),
          root(),
          manifest_.entrypoint,
          5000ms,
          30000ms,
          1000ms};
}

std::shared_ptr<const vorlane_modules::package::StagedModule> MdxModuleFolder::staged() const {
  // Uses the same reference as invocation(), but a canonical path, which may be spelled
  // differently from root() if symbolic links are involved.
  return std::make_shared<const vorlane_modules::package::StagedModule>(
      vorlane_modules::package::StagedModule{manifest_, manifest_.module_ref(std::string(64, 'a')),
                                             fs::canonical(root()), nullptr});
}

}  // namespace vorlane_mdx_import::testing
