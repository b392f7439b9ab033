// Raw requests to the module asset server. Whatever the bytes, a head that
// parses is answered with one of the server's statuses; a refusal is empty
// and adds no headers, and a served file is a listed one, neither script nor
// style sheet, whose streamed bytes are exactly what the manifest declares.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.hpp"
#include "vorlane_desktop/loopback_http/request_head.hpp"
#include "vorlane_desktop/module_assets/serve.hpp"
#include "vorlane_model/crypto/sha256.hpp"

namespace {

using namespace vorlane_desktop;
using module_assets::AssetSource;

// One session stays live and the other is marked revoked in shared(), so inputs naming either can
// reach both states.
constexpr std::string_view kSession = "6f1c1f7e-0b0c-4d52-9a53-2f8c1a0e7b11";
constexpr std::string_view kRevoked = "0d6a3c8e-51f4-4b7a-8c2e-9e0f4b1a2c3d";

struct Listed {
  std::string_view path;
  std::string_view content;
};
// The contents all differ because the final check identifies a served file by its body alone. A
// file added here needs content of its own.
constexpr Listed kFiles[] = {{"payload/panel.js", "(()=>{})();"},
                             {"payload/panel.css", "b{}"},
                             {"payload/img/a.png", "png bytes"},
                             {"font.woff2", "font"},
                             {"payload/bad.bin", "declared"}};

// Sizes and hashes are computed from kFiles, so the manifest follows any change to the table; for
// bad.bin it describes the table's text, not what ends up on disk.
std::string manifest_text() {
  std::string files;
  for (const auto& file : kFiles) {
    files += std::string(files.empty() ? "" : ",") + R"({"path":")" + std::string(file.path) +
             R"(","bytes":)" + std::to_string(file.content.size()) + R"(,"sha256":")" +
             vorlane_model::crypto::sha256_hex(file.content) + R"(","executable":false})";
  }
  return R"({"manifest_version":1,"module_id":"ru.brindlow.reader","version":"1.4.0",)"
         R"("kind":"ui","target":"any","requires":{"host_api":"^1.0","ui_sdk":"^1"},)"
         R"("entrypoint":"payload/panel.js","files":[)" +
         files +
         R"(],"provenance":{"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})";
}

std::shared_ptr<AssetSource> make_source(const std::filesystem::path& root) {
  for (const auto& file : kFiles) {
    std::filesystem::create_directories((root / file.path).parent_path());
    std::ofstream(root / file.path, std::ios::binary) << file.content;
  }
  // "DECLARED" has the same 8 bytes in length as the declared text, so only the hash gives the
  // mismatch away. This has to come after the loop, which writes the matching content.
  std::ofstream(root / "payload/bad.bin", std::ios::binary) << "DECLARED";
  auto manifest =
      vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleManifestV1>(
          manifest_text());
  VORLANE_FUZZ_CHECK(manifest.has_value());
  auto staged = std::make_shared<const vorlane_modules::package::StagedModule>(
      vorlane_modules::package::StagedModule{*manifest, manifest->module_ref(std::string(64, 'a')),
                                             root, nullptr});
  // canonical fails on a path that does not exist, so the files have to be laid out before this
  // point.
  return std::make_shared<AssetSource>(std::filesystem::canonical(root), *manifest,
                                       staged->module_ref, staged);
}

module_assets::Shared& shared() {
  // Built on the first input and kept for the whole run, so the files are not rewritten for every
  // input. The process id in the folder name keeps parallel fuzzers from sharing files.
  static module_assets::Shared* state = [] {
    auto* made = new module_assets::Shared();
    const auto root = std::filesystem::temp_directory_path() /
                      ("vorlane-fuzz-assets-" + std::to_string(::getpid()));
    made->host = "127.0.0.1:8000";
    made->sessions.emplace(std::string(kSession), make_source(root));
    auto revoked = make_source(root);
    revoked->revoked = true;
    made->sessions.emplace(std::string(kRevoked), revoked);
    return made;
  }();
  return *state;
}

// Stops at the declared length or when the stream gives nothing more. A short stream, or a last
// piece that runs over, leaves a body whose size differs from stream_length, which the caller
// checks.
std::string drain(const loopback_http::Response& response) {
  std::string body;
  std::uint8_t buffer[4096];
  while (body.size() < response.stream_length) {
    const std::size_t got = response.stream(buffer);
    if (got == 0) break;
    body.append(reinterpret_cast<const char*>(buffer), got);
  }
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto end = loopback_http::head_end(bytes);
  // With a complete head only the head is parsed and what follows is dropped; without one the
  // parser gets all the bytes.
  const auto parsed = loopback_http::parse_request_head(end ? bytes.substr(0, *end) : bytes);
  const auto* request = std::get_if<loopback_http::Request>(&parsed);
  if (request == nullptr) return 0;
  const auto response = module_assets::serve(shared(), *request);
  const int status = response.status;
  VORLANE_FUZZ_CHECK(status == 200 || status == 403 || status == 404 || status == 409 ||
                     status == 410);
  if (status != 200) {
    VORLANE_FUZZ_CHECK(response.headers.empty() && response.body.empty() && !response.stream);
    return 0;
  }
  // The header count is exact, so a header added to or dropped from served files has to be matched
  // here.
  VORLANE_FUZZ_CHECK(response.headers.size() == 7 && response.stream);
  const std::string body = drain(response);
  bool listed = false;
  for (const auto& file : kFiles) {
    // A body of "font" matches font.woff2 and passes. "declared" matches only the excluded
    // bad.bin, and "DECLARED" matches no entry, so serving either one fails the check, as does a
    // script or style sheet.
    listed = listed || (file.content == body && !file.path.ends_with(".js") &&
                        !file.path.ends_with(".css") && file.path != "payload/bad.bin");
  }
  VORLANE_FUZZ_CHECK(listed && body.size() == response.stream_length);
  return 0;
}
