/*
 * Gives storage tests small, predictable packages made through the real builder. make_entry and
 * make_metadata fill model objects with fixed or derived values; build_package pushes one entry
 * per headword, then adds the resources and finishes. Tests open the result with a reader. The two
 * file helpers move raw bytes, so a test can also damage a finished package or compare its
 * contents.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_storage/package/package_builder.hpp"

namespace vorlane_storage::testing {

namespace model = vorlane_model;

// An article with one primary headword (search form normalised), one zone
// and the given parent.
inline model::entry::ImportedEntry make_entry(const std::string& source_id,
                                              const std::string& headword,
                                              std::optional<std::string> parent = std::nullopt,
                                              const std::string& fingerprint = "fp") {
  model::entry::ImportedEntry entry;
  entry.source_id = source_id;
  entry.parent_source_id = std::move(parent);
  entry.source_name = "test.dsl";
  entry.source_line = 1;
  entry.raw_headwords = {headword};
  entry.headwords = {
      {headword, model::entry::normalize_text(headword), model::entry::HeadwordKind::primary}};
  entry.display_headword = headword;
  entry.html = "<p>" + headword + "</p>";
  entry.zones = {{model::entry::ZoneKind::definition, "meaning of " + headword, std::nullopt}};
  // Entries share this value unless the caller passes another, so build_package gives all its
  // articles the same fingerprint.
  entry.source_fingerprint = fingerprint;
  return entry;
}

inline model::package::PackageMetadata make_metadata(const std::string& id,
                                                     const std::string& version) {
  auto metadata = model::package::PackageMetadata::make(id, version);
  metadata.metadata.title = "Title of " + id;
  metadata.metadata.index_language = "en";
  return metadata;
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so a caller
// can read or hash the file straight afterwards.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Binary mode keeps the bytes exact for hashing; a file that cannot be opened yields an empty
// string.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Builds and finishes a package of `headwords.size()` top-level articles
// (source ids "s0", "s1", ...) with the given resources (key, bytes).
inline package::PreparedPackage build_package(
    const std::filesystem::path& staging, const std::string& id, const std::string& version,
    const std::vector<std::string>& headwords,
    const std::vector<std::pair<std::string, std::string>>& resources = {},
    package::PackageReader* previous = nullptr) {
  auto builder = package::PackageBuilder::create(staging, make_metadata(id, version), previous);
  // EXPECT_ rather than ASSERT_, which needs a void function, while this one returns the package.
  EXPECT_TRUE(builder) << builder.error();
  for (std::size_t i = 0; i < headwords.size(); ++i) {
    auto pushed = builder->push(make_entry("s" + std::to_string(i), headwords[i]));
    EXPECT_TRUE(pushed) << pushed.error();
  }
  // Source files lie beside the package, not in it: staging "t/pkg" gives "t/pkg-src/0",
  // "t/pkg-src/1". Numbered names keep separators in resource keys out of the file path.
  std::filesystem::path sources = staging.parent_path() / (staging.filename().string() + "-src");
  std::filesystem::create_directories(sources);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    auto file = sources / std::to_string(i);
    write_file(file, resources[i].second);
    auto stored = builder->resource({resources[i].first, file});
    EXPECT_TRUE(stored) << stored.error();
  }
  auto finished = std::move(*builder).finish();
  EXPECT_TRUE(finished) << finished.error();
  return std::move(*finished);
}

}  // namespace vorlane_storage::testing
