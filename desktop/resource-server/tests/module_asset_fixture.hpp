/*
 * Builds module test data from one list of AssetFile values. write_files puts the bytes on disk,
 * manifest_for derives sizes and hashes from the same strings, and lease_for or staged_for pairs
 * that manifest with the folder. The manifest comes from memory and not from disk, so a test can
 * change a file after write_files to make the two disagree.
 */
#pragma once

// A UI module folder written by the test, with the manifest that lists its
// files, and the two ways of handing it to the asset server.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_modules/leases/module_lease.hpp"
#include "vorlane_modules/package/staged_module.hpp"

namespace vorlane_desktop::module_assets::testing {

struct AssetFile {
  std::string path;
  std::string content;
  bool executable = false;
};

// Missing parent folders are created first, and an existing file is replaced. Binary mode keeps
// the bytes as given, so a size and hash taken from the same string also hold on disk.
inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Paths go into the JSON unescaped, so they must not contain quotes or backslashes.
inline std::string files_json(const std::vector<AssetFile>& files) {
  std::string out = "[";
  for (const auto& file : files) {
    // The text starts as "[", so a size above 1 means an entry is already there and a comma is
    // due.
    if (out.size() > 1) out += ",";
    out += R"({"path":")" + file.path + R"(","bytes":)" + std::to_string(file.content.size()) +
           R"(,"sha256":")" + vorlane_model::crypto::sha256_hex(file.content) +
           R"(","executable":)" + (file.executable ? "true" : "false") + "}";
  }
  return out + "]";
}

inline vorlane_module_contracts::manifest::ModuleManifestV1 manifest_for(
    const std::vector<AssetFile>& files, const std::string& entrypoint = "payload/panel.js",
    const std::string& kind = "ui") {
  const std::string text =
      R"({"manifest_version":1,"module_id":"ru.brindlow.reader","version":"1.4.0","kind":")" +
      kind + R"(","target":"any","requires":{"host_api":"^1.0","ui_sdk":"^1"},"entrypoint":")" +
      entrypoint + R"(","files":)" + files_json(files) +
      R"(,"provenance":{"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})";
  auto manifest =
      vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleManifestV1>(text);
  // A manifest that does not parse is a mistake in the test, so it stops here and cannot pass for
  // a refusal by the server.
  if (!manifest) throw std::runtime_error("test manifest does not read: " + text);
  return *manifest;
}

inline void write_files(const std::filesystem::path& root, const std::vector<AssetFile>& files) {
  for (const auto& file : files) write_file(root / file.path, file.content);
}

inline const std::string kArchiveSha = std::string(64, 'a');

inline vorlane_modules::leases::ModuleLease lease_for(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
    const std::filesystem::path& root) {
  return {manifest.module_ref(kArchiveSha), root, nullptr};
}

inline std::shared_ptr<const vorlane_modules::package::StagedModule> staged_for(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
    const std::filesystem::path& root) {
  return std::make_shared<const vorlane_modules::package::StagedModule>(
      vorlane_modules::package::StagedModule{manifest, manifest.module_ref(kArchiveSha), root,
                                             nullptr});
}

// Has the explicit port and bare trailing slash that registration asks of an origin.
inline const std::string kOrigin = "http://127.0.0.1:41234/";

}  // namespace vorlane_desktop::module_assets::testing
