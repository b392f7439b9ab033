/*
 * Serves generated package bytes from a loopback TLS server and runs transfers of them into a
 * temporary folder. A test makes a body, derives the catalog entry whose hash and size match it,
 * scripts the server's answer and calls fetch, which hands the fixture's folder, cancel token and
 * progress recorder to download. Certificates are made once per process, so the CA given to the
 * client belongs to the same set the servers were started with. The cache and partial names both
 * come from the entry's hash, so a test that alters the hash must do so before asking for either
 * path.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../folder_names.hpp"
#include "../registry/registry_fixture.hpp"
#include "vorlane_http_testing/test_certificates.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_modules/download/download.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_modules::download::testing {

namespace http_testing = vorlane_http::testing;
using vorlane_module_contracts::manifest::CatalogEntry;

inline const http_testing::TestCertificates& certificates() {
  static const http_testing::TestCertificates made = [] {
    auto result = http_testing::make_test_certificates();
    if (!result) std::abort();
    return *result;
  }();
  return made;
}

inline std::unique_ptr<http_testing::TestServer> start_server() {
  auto started = http_testing::TestServer::start_tls(certificates());
  if (!started) std::abort();
  return std::move(*started);
}

// A package body of `size` bytes that no two sizes share.
inline std::string package_body(std::size_t size) {
  std::string body(size, '\0');
  // The size shifts the whole sequence: for size 50 the first bytes are 50, 181 and 61, since (2 *
  // 131 + 50) % 251 is 61.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + size) % 251);
  return body;
}

inline CatalogEntry entry_for(const std::string& body, std::string url) {
  CatalogEntry entry = registry::testing::make_entry(
      registry::testing::make_ref("ru.brindlow.alpha", "1.0.0"), body.size());
  entry.module_ref.archive_sha256 = vorlane_model::crypto::sha256_hex(body);
  entry.archive_bytes = body.size();
  entry.url = std::move(url);
  return entry;
}

inline std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, so comparing it with a non-empty body
  // fails.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using vorlane_modules::testing::names_in;

// One downloads folder, one loopback TLS server and the calls' progress.
struct DownloadFixture : ::testing::Test {
  vorlane_testing::TestFolder folder;
  std::unique_ptr<http_testing::TestServer> server = start_server();
  std::vector<std::uint64_t> reports;
  vorlane_model::import::CancelToken cancel;

  [[nodiscard]] DownloadContext context(DownloadPolicy policy = {}) const {
    return DownloadContext{folder.path(), std::move(policy), certificates().ca_pem};
  }
  [[nodiscard]] ProgressCallback recorder() {
    // The callback holds a pointer to the fixture and must not outlive it.
    return [this](std::uint64_t received) -> vorlane_model::error::Result<void> {
      reports.push_back(received);
      return {};
    };
  }
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> fetch(
      const CatalogEntry& entry, DownloadPolicy policy = {}) {
    return download(entry, context(std::move(policy)), cancel, recorder());
  }
  [[nodiscard]] std::filesystem::path cache_file(const CatalogEntry& entry) const {
    return folder / (entry.module_ref.archive_sha256 + ".vlmod");
  }
  [[nodiscard]] std::filesystem::path part_file(const CatalogEntry& entry) const {
    return folder / (entry.module_ref.archive_sha256 + ".part");
  }
};

}  // namespace vorlane_modules::download::testing
