/*
 * Builds finished dictionary packages on disk for the export tests from short lists of articles
 * and resources. build_package turns each article into an imported entry through entry_of, pushes
 * the entries and then the resources into a PackageBuilder, and finishes it. rewrite_content
 * changes such a package afterwards and brings its manifest back in line with the database file.
 * Failures are recorded as test failures inside the helpers, so callers get a plain path or
 * nothing.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/package/package_manifest.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_desktop::dsl_export::testing {

struct Article {
  std::vector<std::string> headwords;
  std::string html;
};

inline std::string read_bytes(const std::filesystem::path& path) {
  // Binary mode turns off line-end translation, so byte comparisons and the digest see the file as
  // stored.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline vorlane_model::entry::ImportedEntry entry_of(const Article& article, std::size_t index) {
  vorlane_model::entry::ImportedEntry entry;
  entry.source_id = "s" + std::to_string(index);
  entry.source_name = "test.dsl";
  entry.source_line = index + 1;
  entry.raw_headwords = article.headwords;
  // The first headword is the primary one, the others its alternates.
  for (const std::string& text : article.headwords) {
    // entry.headwords is still empty when the first text is tested, so {"a", "b"} gives a as
    // primary and b as alternate.
    entry.headwords.push_back({text, vorlane_model::entry::normalize_text(text),
                               entry.headwords.empty()
                                   ? vorlane_model::entry::HeadwordKind::primary
                                   : vorlane_model::entry::HeadwordKind::alternate});
  }
  entry.display_headword = article.headwords.empty() ? "" : article.headwords.front();
  entry.html = article.html;
  entry.source_fingerprint = "fp";
  return entry;
}

// A finished package in `folder` of these articles (in this source order)
// and resources (key, bytes).
inline std::filesystem::path build_package(
    const std::filesystem::path& folder, const vorlane_model::entry::DictionaryMetadata& metadata,
    const std::vector<Article>& articles,
    const std::vector<std::pair<std::string, std::string>>& resources = {}) {
  auto package_metadata = vorlane_model::package::PackageMetadata::make("dict", "v1");
  package_metadata.metadata = metadata;
  auto builder = vorlane_storage::package::PackageBuilder::create(folder, package_metadata);
  EXPECT_TRUE(builder) << builder.error();
  for (std::size_t i = 0; i < articles.size(); ++i) {
    auto pushed = builder->push(entry_of(articles[i], i));
    EXPECT_TRUE(pushed) << pushed.error();
  }
  const std::filesystem::path sources = folder.string() + "-sources";
  std::filesystem::create_directories(sources);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const auto file = sources / std::to_string(i);
    // The temporary stream ends with this statement, so the bytes are flushed and the file closed
    // before the builder is given its path.
    std::ofstream(file, std::ios::binary) << resources[i].second;
    auto stored = builder->resource({resources[i].first, file});
    EXPECT_TRUE(stored) << stored.error();
  }
  auto finished = std::move(*builder).finish();
  EXPECT_TRUE(finished) << finished.error();
  return folder;
}

// Runs `sql` on the package's database and writes the manifest again with
// its digest, size and counts, for packages the builder does not make.
inline void rewrite_content(const std::filesystem::path& package, const std::string& sql,
                            std::uint64_t entries, std::uint64_t resources) {
  const auto database = package / "content.sqlite";
  {
    // The block ends the connection before the file is read, so the digest and size below belong
    // to what it left on disk.
    auto connection = vorlane_storage::sqlite::Connection::open(database);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute_batch(sql));
  }
  auto manifest = vorlane_model::json::from_text<vorlane_model::package::PackageManifest>(
      read_bytes(package / "manifest.json"));
  ASSERT_TRUE(manifest);
  const std::string content = read_bytes(database);
  // Digest and size are taken from the changed file, while the counts are the caller's word: they
  // have to match what the SQL leaves.
  manifest->content_sha256 = vorlane_model::crypto::sha256_hex(content);
  manifest->content_bytes = content.size();
  manifest->entries = entries;
  manifest->resources = resources;
  std::ofstream(package / "manifest.json", std::ios::binary | std::ios::trunc)
      << vorlane_model::json::to_pretty(*manifest);
}

}  // namespace vorlane_desktop::dsl_export::testing
